#include "SorrelApp/shell/AppIconArtwork.h"

#include "SorrelApp/shell/BrandMark.h"
#include "design-system/SymbolIcon.h"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>

namespace SorrelApp {

namespace {

// Where a corner's curve starts, as a multiple of the radius, and how far along the way to the
// corner its control points sit. Chosen so that the curve's midpoint lies close to where a
// circular corner's would, while its curvature rises gently from the straight edge.
constexpr double cornerExtent = 1.528665;
constexpr double controlReach = 0.81;

} // namespace

QPainterPath continuousRoundedRect(const QRectF &rect, double radius)
{
    const double extent = std::min({radius * cornerExtent, rect.width() / 2, rect.height() / 2});
    const double pull = extent * controlReach;
    const double left = rect.left();
    const double right = rect.right();
    const double top = rect.top();
    const double bottom = rect.bottom();

    QPainterPath path;
    path.moveTo(left + extent, top);
    path.lineTo(right - extent, top);
    path.cubicTo(right - extent + pull, top, right, top + extent - pull, right, top + extent);
    path.lineTo(right, bottom - extent);
    path.cubicTo(right, bottom - extent + pull, right - extent + pull, bottom, right - extent,
                 bottom);
    path.lineTo(left + extent, bottom);
    path.cubicTo(left + extent - pull, bottom, left, bottom - extent + pull, left, bottom - extent);
    path.lineTo(left, top + extent);
    path.cubicTo(left, top + extent - pull, left + extent - pull, top, left + extent, top);
    path.closeSubpath();
    return path;
}

void AppIconArtwork::paint(QPainter &painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient shade(0, 0, 0, side);
    shade.setColorAt(0, QColor(0x24, 0x2C, 0x33));
    shade.setColorAt(1, QColor(0x1B, 0x21, 0x26));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawPath(continuousRoundedRect(QRectF(0, 0, side, side), cornerRadius));

    const double offset = (side - markSize) / 2;
    paintBrandMark(painter, QRectF(offset, offset, markSize, markSize),
                   SorrelDesignSystem::sparklesSymbol, goldTint);
    painter.restore();
}

QImage AppIconArtwork::render(double scale) const
{
    const int pixels = static_cast<int>(std::lround(side * scale));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    paint(painter);
    painter.end();
    return image;
}

} // namespace SorrelApp
