#include "SorrelApp/shell/ControlStyle.h"

#include <QPainter>
#include <QStyleOption>

namespace SorrelApp {

namespace {

bool hasKeyboardFocus(const QStyleOption &option)
{
    return (option.state & QStyle::State_HasFocus) &&
           (option.state & QStyle::State_KeyboardFocusChange);
}

QColor stateColor(const SorrelDesignSystem::DynamicColor &token, const QStyleOption &option)
{
    QColor color = token.resolve();
    if (!(option.state & QStyle::State_Enabled))
        color.setAlphaF(0.5);
    return color;
}

// `option` with its button text in `checkedButtonText`, for the label of a checked button.
template <typename Option>
void drawCheckedLabel(const QProxyStyle &style, QStyle::ControlElement element,
                      const Option &option, QPainter *painter, const QWidget *widget)
{
    Option checked(option);
    checked.palette.setColor(QPalette::ButtonText, stateColor(checkedButtonText, option));
    style.QProxyStyle::drawControl(element, &checked, painter, widget);
}

} // namespace

ControlStyle::ControlStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                 QPainter *painter, const QWidget *widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (option == nullptr || painter == nullptr)
        return;
    // Item views' boxes come back here as check boxes through proxy().
    if (element == PE_IndicatorCheckBox)
        drawTickBoxFrame(*option, *painter);
    else if ((element == PE_PanelButtonCommand || element == PE_PanelButtonTool) &&
             (option->state & State_On))
        drawCheckedButtonFill(*option, *painter);
}

void ControlStyle::drawControl(ControlElement element, const QStyleOption *option,
                               QPainter *painter, const QWidget *widget) const
{
    if (option != nullptr && (option->state & State_On)) {
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
            button != nullptr && element == CE_PushButtonLabel) {
            drawCheckedLabel(*this, element, *button, painter, widget);
            return;
        }
        if (const auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option);
            tool != nullptr && element == CE_ToolButtonLabel) {
            drawCheckedLabel(*this, element, *tool, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ControlStyle::drawTickBoxFrame(const QStyleOption &option, QPainter &painter) const
{
    // Keyboard focus keeps Fusion's highlighted frame.
    if (hasKeyboardFocus(option))
        return;
    // Over Fusion's own frame: the same half-pixel-centred rectangle.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(0.5, 0.5);
    painter.setPen(QPen(stateColor(tickBoxFrame, option), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(option.rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

void ControlStyle::drawCheckedButtonFill(const QStyleOption &option, QPainter &painter) const
{
    // Over Fusion's bevel and frame, which keep the button's size and rounding.
    const QRectF panel = QRectF(option.rect).adjusted(0.5, 1.5, -0.5, -0.5);
    const QColor fill = stateColor(checkedButtonFill, option);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(fill, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(panel, 2, 2);
    // Keyboard focus: a ring inside the fill, where Fusion's accent ring would vanish.
    if (hasKeyboardFocus(option)) {
        painter.setPen(QPen(stateColor(checkedButtonText, option), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(panel.adjusted(2, 2, -2, -2), 1, 1);
    }
    painter.restore();
}

} // namespace SorrelApp
