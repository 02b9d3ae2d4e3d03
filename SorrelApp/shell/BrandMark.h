#pragma once

#include "design-system/SRColor.h"

#include <string>
#include <string_view>

#include <QWidget>

class QPainter;

namespace SorrelApp {

// The ring's line width for a mark of `size`: size × 0.045, but never below 1.5.
double brandMarkLineWidth(double size);

// The size of the symbol in the middle of a mark of `size`: size × 0.42.
double brandMarkGlyphSize(double size);

// Paints the product mark into the square `frame`: a circle touching the frame, stroked with
// `tint` (butt caps, miter joins, miter limit 10, the stroke centred on the circle, so half of it
// lies outside the frame), and over it the symbol `glyphSystemImage` at brandMarkGlyphSize,
// centred, in `tint`. The "sparkles" mark needs no application object (the headless icon export
// draws it); other symbols come from the icon theme.
void paintBrandMark(QPainter &painter, const QRectF &frame, std::string_view glyphSystemImage,
                    const QColor &tint);

// The product mark as a widget of exactly size × size. Its tint resolves each time it paints,
// so it follows the appearance. A widget cannot draw outside itself, so the ring is drawn
// inside the frame here (its outer edge on the frame). GUI thread.
class BrandMark final : public QWidget
{
public:
    BrandMark(double size, std::string glyphSystemImage,
              const SorrelDesignSystem::DynamicColor &tint, QWidget *parent = nullptr);

    double markSize() const { return m_size; }
    const std::string &glyphSystemImage() const { return m_glyph; }
    const SorrelDesignSystem::DynamicColor &tint() const { return m_tint; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_size;
    std::string m_glyph;
    SorrelDesignSystem::DynamicColor m_tint;
};

} // namespace SorrelApp
