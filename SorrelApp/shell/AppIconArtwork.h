#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>

class QPainter;

namespace SorrelApp {

// A rounded rectangle whose corners ease into the straight edges (continuous curvature, as
// opposed to a quarter circle that meets the edge abruptly). Each corner starts about 1.53 ×
// radius from the corner; the radius is clamped to what the rectangle allows.
QPainterPath continuousRoundedRect(const QRectF &rect, double radius);

// The application icon, drawn in code: a dark rounded square, shaded from #242C33 at the top to
// #1B2126 at the bottom, carrying the product mark in gold. Pure drawing: needs no application
// object, so the icon export works without a display.
struct AppIconArtwork
{
    static constexpr double side = 1024;
    static constexpr double cornerRadius = 230.4;
    static constexpr double markSize = 573.44;

    QColor goldTint = QColor(201, 154, 68);

    // Draws the artwork into the square (0, 0)–(side, side) of the painter's coordinates.
    void paint(QPainter &painter) const;

    // The artwork as an image of (side × scale)² pixels, transparent outside the rounded
    // square. A null image when it cannot be allocated.
    QImage render(double scale) const;
};

} // namespace SorrelApp
