#include "design-system/ControlColors.h"

#include <algorithm>

#include <QPainter>
#include <QPen>
#include <QRectF>

namespace SorrelDesignSystem {

void paintFocusRing(QPainter &painter, const QRectF &rect, double radius)
{
    const double half = focusRingWidth / 2;
    const QRectF centre = rect.adjusted(half, half, -half, -half);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(focusRingColor.resolve(), focusRingWidth));
    painter.setBrush(Qt::NoBrush);
    const double corner = std::max(0.0, radius - half);
    if (corner > 0)
        painter.drawRoundedRect(centre, corner, corner);
    else
        painter.drawRect(centre);
    painter.restore();
}

} // namespace SorrelDesignSystem
