/*
 * Draws a stroked ring with a symbol at its centre. The free function and the widget both end in
 * one shared painting step and take line width and symbol size from the same two functions, so
 * their proportions agree at any size. They differ only in the rectangle handed over for the ring:
 * the widget pulls it in by half a line width.
 */
#include "SorrelApp/shell/BrandMark.h"

#include "design-system/SparklesGlyph.h"
#include "design-system/SymbolIcon.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPen>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

namespace {

// The mark with its ring on `ringRect` and its symbol centred on `frame`.
void paintMark(QPainter &painter, const QRectF &frame, const QRectF &ringRect, double lineWidth,
               std::string_view glyph, const QColor &tint)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    QPen pen(tint, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ringRect);

    // Sized from the frame, not from the ring, so the widget's inset leaves the symbol alone: at
    // size 100 the ring is 95.5 across and the symbol still 42.
    const double glyphSide = brandMarkGlyphSize(std::min(frame.width(), frame.height()));
    const QRectF glyphBox(frame.center() - QPointF(glyphSide / 2, glyphSide / 2),
                          QSizeF(glyphSide, glyphSide));
    if (glyph == SR::sparklesSymbol) {
        SR::paintSparkles(painter, glyphBox, tint);
    } else {
        // The mask drops the alpha byte, since alpha travels in its own field. The tint is already
        // resolved, so light and dark get the same value.
        const SR::ColorValue value{.rgb = static_cast<std::uint32_t>(tint.rgb() & 0xFFFFFF),
                                   .alpha = tint.alphaF()};
        const SR::DynamicColor fixedTint{.light = value, .dark = value};
        SR::symbolIcon(glyph, fixedTint).paint(&painter, glyphBox.toAlignedRect());
    }
    painter.restore();
}

} // namespace

double brandMarkLineWidth(double size)
{
    // The floor holds below a size of about 33.3: 20 gives 0.9, raised to 1.5, while 100 gives
    // 4.5.
    return std::max(size * 0.045, 1.5);
}

double brandMarkGlyphSize(double size)
{
    return size * 0.42;
}

void paintBrandMark(QPainter &painter, const QRectF &frame, std::string_view glyphSystemImage,
                    const QColor &tint)
{
    const double size = std::min(frame.width(), frame.height());
    const QRectF square(frame.center() - QPointF(size / 2, size / 2), QSizeF(size, size));
    paintMark(painter, square, square, brandMarkLineWidth(size), glyphSystemImage, tint);
}

BrandMark::BrandMark(double size, std::string glyphSystemImage, const SR::DynamicColor &tint,
                     QWidget *parent)
    : QWidget(parent), m_size(size), m_glyph(std::move(glyphSystemImage)), m_tint(tint)
{
    // Rounded up so that a fractional size still fits: 40.5 makes a 41-pixel widget, and
    // paintEvent centres the mark with 0.25 left on each side.
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize BrandMark::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_size));
    return {side, side};
}

void BrandMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF frame((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    const double lineWidth = brandMarkLineWidth(m_size);
    const double inset = lineWidth / 2;
    paintMark(painter, frame, frame.adjusted(inset, inset, -inset, -inset), lineWidth, m_glyph,
              m_tint.resolve());
}

} // namespace SorrelApp
