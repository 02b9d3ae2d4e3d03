#include "SorrelApp/screens/kit/SurfacePanel.h"

#include "design-system/SRColor.h"

#include <QPainter>

namespace SorrelApp {

void SurfacePanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SorrelDesignSystem::SRColor::surface.resolve());
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

} // namespace SorrelApp
