/*
 * Paints a rounded panel and scrolls a widget into view within the scroll area around it.
 */
#include "SorrelApp/screens/kit/SurfacePanel.h"

#include "design-system/SRColor.h"
#include "design-system/SRSpacing.h"

#include <QPainter>
#include <QScrollArea>

namespace SorrelApp {

void SurfacePanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The default pen would stroke an outline around the fill.
    painter.setPen(Qt::NoPen);
    painter.setBrush(SorrelDesignSystem::SRColor::surface.resolve());
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

void ensureVisibleInScrollArea(QWidget *widget)
{
    // The climb starts at the parent and stops at the innermost scroll area, so outer ones stay
    // put; without one nothing happens.
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(parent)) {
            // With a little of what is around it in view too.
            const int margin = static_cast<int>(SorrelDesignSystem::SRSpacing::md);
            area->ensureWidgetVisible(widget, margin, margin);
            return;
        }
    }
}

} // namespace SorrelApp
