#include "SorrelApp/shell/ControlStyle.h"

#include <QPainter>
#include <QStyleOption>

namespace SorrelApp {

ControlStyle::ControlStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                 QPainter *painter, const QWidget *widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // Item views' boxes come back here as check boxes through proxy().
    if (element != PE_IndicatorCheckBox || option == nullptr || painter == nullptr)
        return;
    // Keyboard focus keeps Fusion's highlighted frame.
    if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange))
        return;
    QColor frame = tickBoxFrame.resolve();
    if (!(option->state & State_Enabled))
        frame.setAlphaF(0.5);
    // Over Fusion's own frame: the same half-pixel-centred rectangle.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate(0.5, 0.5);
    painter->setPen(QPen(frame, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

} // namespace SorrelApp
