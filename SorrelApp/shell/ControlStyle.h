#pragma once

#include "design-system/ControlColors.h"
#include "design-system/SRColor.h"
#include "design-system/SRSpacing.h"

#include <QProxyStyle>

class QStyleOptionSlider;

namespace SorrelApp {

// The frame of a tick box, in both appearances: it stands out from the window and from the
// list surface enough to find an unticked box.
inline constexpr const SorrelDesignSystem::DynamicColor &tickBoxFrame =
    SorrelDesignSystem::SRColor::textTertiary;

// A checked push or tool button (a chosen segment, a toggled tool) is filled in
// `checkedButtonFill` and labelled in `checkedButtonText`, so that it stands out from an
// unchecked button and from the window in both appearances.
inline constexpr const SorrelDesignSystem::DynamicColor &checkedButtonFill =
    SorrelDesignSystem::SRColor::accent;
inline constexpr const SorrelDesignSystem::DynamicColor &checkedButtonText =
    SorrelDesignSystem::SRColor::onAccent;

// The room between a push button's label and each side of its frame. Fusion leaves about 5 px,
// which crowds a long label ("Open System Settings") against its frame.
inline constexpr int buttonSidePadding = static_cast<int>(SorrelDesignSystem::SRSpacing::sm);

// The application's style: Fusion, with tick-box frames (check boxes and the boxes that item
// views draw) in `tickBoxFrame`, checked buttons in `checkedButtonFill`, disabled buttons flat
// and faded, scroll bars with a handle that stands out from its track (the design system's
// scroll bar colours), push buttons `buttonSidePadding` wider on each side of their label, and the
// keyboard focus of buttons, pickers, text fields and tick boxes shown by the design system's focus
// ring. Fusion shades frames and fills from the window colour, which on a dark window leaves a
// frame all but invisible and a checked button hard to tell from an unchecked one, draws a scroll
// bar's handle lighter than its track on a light window, ignores a label colour set for every
// state, and marks focus with a faint one-pixel line. GUI thread.
class ControlStyle final : public QProxyStyle
{
    Q_OBJECT

public:
    ControlStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                           const QWidget *widget = nullptr) const override;

private:
    void drawScrollBar(const QStyleOptionSlider &option, QPainter &painter,
                       const QWidget *widget) const;
    void drawTickBoxFrame(const QStyleOption &option, QPainter &painter) const;
    void drawCheckedButtonFill(const QStyleOption &option, QPainter &painter) const;
    void drawDisabledButtonPanel(const QStyleOption &option, QPainter &painter) const;
};

} // namespace SorrelApp
