#pragma once

#include <QPainterPath>
#include <QRectF>

class QColor;
class QPainter;

namespace SorrelDesignSystem {

// Our own "sparkles" glyph: three four-pointed stars, a large one low on the left and two small
// ones above it, filling a square `box` (its height is the glyph size). Pure geometry: needs no
// application object, so it also serves the headless icon export.
QPainterPath sparklesPath(const QRectF &box);

// Fills sparklesPath(box) with `color`, antialiased.
void paintSparkles(QPainter &painter, const QRectF &box, const QColor &color);

} // namespace SorrelDesignSystem
