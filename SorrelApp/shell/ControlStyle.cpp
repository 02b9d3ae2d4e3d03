/*
 * Restyles Fusion in three ways: some parts are painted by Fusion first and then drawn over, some
 * are replaced outright (disabled button panels, focus rectangles, scroll bars), and button labels
 * go through Fusion with a changed palette. The drawing entry points choose by element and state,
 * then hand over to the private painters. Colours are resolved at every paint, so nothing is
 * cached when the appearance changes. One shared test decides on the keyboard focus ring, except
 * for the generic focus rectangle, which has its own.
 */
#include "SorrelApp/shell/ControlStyle.h"

#include <algorithm>

#include <QCheckBox>
#include <QPainter>
#include <QPolygonF>
#include <QPushButton>
#include <QStyleOption>

namespace SR = SorrelDesignSystem;

namespace SorrelApp {

namespace {

// The corners of a button's or a picker's frame.
constexpr double controlRadius = 3;

// The room between a scroll bar's handle and each side of its track.
constexpr double scrollHandleInset = 3;

// State_KeyboardFocusChange is what separates focus reached by key from focus given by a click, so
// a clicked control shows no ring.
bool hasKeyboardFocus(const QStyleOption &option)
{
    return (option.state & QStyle::State_HasFocus) &&
           (option.state & QStyle::State_KeyboardFocusChange) &&
           (option.state & QStyle::State_Enabled);
}

// Disabled sets the alpha to 0.5 outright instead of scaling it: a token at 0.8 comes out at 0.5,
// not 0.4.
QColor stateColor(const SR::DynamicColor &token, const QStyleOption &option)
{
    QColor color = token.resolve();
    if (!(option.state & QStyle::State_Enabled))
        color.setAlphaF(0.5);
    return color;
}

// The cast gives null for an option that is not a push button's, so a tool button counts as not
// flat and keeps its outline when disabled.
bool isFlatButton(const QStyleOption &option)
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(&option);
    return button != nullptr && (button->features & QStyleOptionButton::Flat);
}

// `option` with its button text in `color`, for a label drawn in a colour of this style's.
template <typename Option>
void drawLabelIn(const QProxyStyle &style, QStyle::ControlElement element, const Option &option,
                 const QColor &color, QPainter *painter, const QWidget *widget)
{
    // Copied as its concrete type, so the text and icon fields survive; the caller's option is
    // const. The qualified call below goes past this class's own drawControl, which would
    // otherwise pick the colour again and recurse without end.
    Option recoloured(option);
    recoloured.palette.setColor(QPalette::ButtonText, color);
    style.QProxyStyle::drawControl(element, &recoloured, painter, widget);
}

} // namespace

// Fusion is named explicitly because the overlays below are measured against its frames; over
// another base style they would not line up.
ControlStyle::ControlStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                 QPainter *painter, const QWidget *widget) const
{
    if (option == nullptr || painter == nullptr)
        return QProxyStyle::drawPrimitive(element, option, painter, widget);
    const bool buttonPanel = element == PE_PanelButtonCommand || element == PE_PanelButtonTool;
    const bool checked = option->state & State_On;
    // Only unchecked buttons stop here. A disabled checked one goes on to Fusion and then gets its
    // fill at half opacity. A flat disabled button gets no panel at all.
    if (buttonPanel && !(option->state & State_Enabled) && !checked) {
        if (!isFlatButton(*option))
            drawDisabledButtonPanel(*option, *painter);
        return;
    }
    if (element == PE_FrameFocusRect) {
        // A push button's and a tick box's focus is shown on their own frames.
        if (qobject_cast<const QPushButton *>(widget) || qobject_cast<const QCheckBox *>(widget))
            return;
        if (option->state & State_KeyboardFocusChange)
            SR::paintFocusRing(*painter, QRectF(option->rect), controlRadius);
        return;
    }
    // Fusion paints first because everything after this lies on top of it. The checked case comes
    // before the focus cases, since the checked fill draws a focus ring of its own and a second
    // one would double it.
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // Item views' boxes come back here as check boxes through proxy().
    if (element == PE_IndicatorCheckBox)
        drawTickBoxFrame(*option, *painter);
    else if (buttonPanel && checked)
        drawCheckedButtonFill(*option, *painter);
    else if (element == PE_PanelButtonCommand && hasKeyboardFocus(*option))
        SR::paintFocusRing(*painter, QRectF(option->rect), controlRadius);
    else if (element == PE_FrameLineEdit && hasKeyboardFocus(*option))
        SR::paintFocusRing(*painter, QRectF(option->rect), controlRadius);
}

void ControlStyle::drawControl(ControlElement element, const QStyleOption *option,
                               QPainter *painter, const QWidget *widget) const
{
    const bool label = element == CE_PushButtonLabel || element == CE_ToolButtonLabel;
    if (option != nullptr && label) {
        // Stays invalid when the label needs no colour of its own, and Fusion then draws it
        // unchanged. Checked is tested before disabled, so a button that is both takes the checked
        // text colour at half opacity, matching its fill.
        QColor color;
        if (option->state & State_On)
            color = stateColor(checkedButtonText, *option);
        else if (!(option->state & State_Enabled))
            color = SR::disabledControlText.resolve();
        if (color.isValid()) {
            if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option))
                return drawLabelIn(*this, element, *button, color, painter, widget);
            if (const auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option))
                return drawLabelIn(*this, element, *tool, color, painter, widget);
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ControlStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                      QPainter *painter, const QWidget *widget) const
{
    if (control == CC_ScrollBar && painter != nullptr) {
        if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option))
            return drawScrollBar(*bar, *painter, widget);
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ComboBox && option != nullptr && painter != nullptr &&
        hasKeyboardFocus(*option))
        SR::paintFocusRing(*painter, QRectF(option->rect), controlRadius);
}

QSize ControlStyle::sizeFromContents(ContentsType type, const QStyleOption *option,
                                     const QSize &contents, const QWidget *widget) const
{
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (type == CT_PushButton && button != nullptr &&
        !(button->features & QStyleOptionButton::Flat)) {
        // The label is centred between the frames, which Fusion draws inside the button's edge.
        const int frame = pixelMetric(PM_DefaultFrameWidth, option, widget);
        // Only ever widens: with contents of 60, a padding of 12 and a frame of 1, the button is
        // at least 60 + 2 × 13 = 86 wide, and a larger width from Fusion stays.
        size.setWidth(std::max(size.width(), contents.width() + 2 * (buttonSidePadding + frame)));
    }
    return size;
}

void ControlStyle::drawScrollBar(const QStyleOptionSlider &option, QPainter &painter,
                                 const QWidget *widget) const
{
    const bool vertical = option.orientation == Qt::Vertical;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(option.rect, SR::scrollBarTrack.resolve());

    // The handle: a rounded bar inset from the track's sides.
    const QRect slider = subControlRect(CC_ScrollBar, &option, SC_ScrollBarSlider, widget);
    // With an empty range there is nothing to scroll, so only the track and the arrows are drawn.
    if (option.maximum > option.minimum && slider.isValid()) {
        const QRectF handle =
            vertical ? QRectF(slider).adjusted(scrollHandleInset, 1, -scrollHandleInset, -1)
                     : QRectF(slider).adjusted(1, scrollHandleInset, -1, -scrollHandleInset);
        // Half the shorter side makes the ends full semicircles: a vertical slider of 14 × 40
        // gives a handle of 8 × 38 and a radius of 4.
        const double radius = std::min(handle.width(), handle.height()) / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(stateColor(SR::scrollBarHandle, option));
        painter.drawRoundedRect(handle, radius, radius);
    }

    // The step buttons at the ends: a small arrow each, pointing the way it scrolls.
    painter.setPen(Qt::NoPen);
    painter.setBrush(stateColor(SR::SRColor::textSecondary, option));
    for (const SubControl button : {SC_ScrollBarSubLine, SC_ScrollBarAddLine}) {
        if (!(option.subControls & button))
            continue;
        const QRectF place = subControlRect(CC_ScrollBar, &option, button, widget);
        if (place.isEmpty())
            continue;
        const QPointF centre = place.center();
        const double half = 3.5;
        // The sign flips base and tip along the scrolling axis. For the lower arrow of a vertical
        // bar centred on (7, 7), the base runs from (3.5, 5.25) to (10.5, 5.25) and the tip is at
        // (7, 8.75), y growing downwards.
        const double toward = button == SC_ScrollBarAddLine ? 1 : -1;
        QPolygonF arrow;
        if (vertical)
            arrow << centre + QPointF(-half, -toward * half / 2)
                  << centre + QPointF(half, -toward * half / 2)
                  << centre + QPointF(0, toward * half / 2);
        else
            arrow << centre + QPointF(-toward * half / 2, -half)
                  << centre + QPointF(-toward * half / 2, half)
                  << centre + QPointF(toward * half / 2, 0);
        painter.drawPolygon(arrow);
    }
    painter.restore();
}

void ControlStyle::drawTickBoxFrame(const QStyleOption &option, QPainter &painter) const
{
    // Keyboard focus: the frame becomes the focus ring.
    if (hasKeyboardFocus(option)) {
        SR::paintFocusRing(painter, QRectF(option.rect), 0);
        return;
    }
    // Over Fusion's own frame: the same half-pixel-centred rectangle.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Puts the one-pixel line on pixel centres, where antialiasing leaves it sharp. A 14 × 14 box
    // is stroked from 0.5 to 13.5 and so covers exactly 0 to 14.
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
    // Keyboard focus: a ring inside the fill, where one in the fill's own colour would vanish.
    if (hasKeyboardFocus(option)) {
        painter.setPen(QPen(stateColor(checkedButtonText, option), 1));
        painter.setBrush(Qt::NoBrush);
        // Two pixels further in than the panel, so a band of fill stays visible outside the ring.
        painter.drawRoundedRect(panel.adjusted(2, 2, -2, -2), 1, 1);
    }
    painter.restore();
}

void ControlStyle::drawDisabledButtonPanel(const QStyleOption &option, QPainter &painter) const
{
    // Where Fusion draws its frame, without its raised fill: the ground shows through.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Resolved directly, not through stateColor: this token is already the disabled colour, and
    // halving its alpha would fade it again.
    painter.setPen(QPen(SR::disabledControlFrame.resolve(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter.restore();
}

} // namespace SorrelApp
