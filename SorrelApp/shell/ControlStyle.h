#pragma once

#include "design-system/SRColor.h"

#include <QProxyStyle>

namespace SorrelApp {

// The frame of a tick box, in both appearances: it stands out from the window and from the
// list surface enough to find an unticked box.
inline constexpr const SorrelDesignSystem::DynamicColor &tickBoxFrame =
    SorrelDesignSystem::SRColor::textTertiary;

// The application's style: Fusion, with tick-box frames (check boxes and the boxes that item
// views draw) in `tickBoxFrame`. Fusion shades its frame from the window colour, which on a
// dark window leaves it all but invisible. GUI thread.
class ControlStyle final : public QProxyStyle
{
    Q_OBJECT

public:
    ControlStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};

} // namespace SorrelApp
