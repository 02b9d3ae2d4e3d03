#pragma once

#include "design-system/SRColor.h"

class QPainter;
class QRectF;

namespace SorrelDesignSystem {

// The colours of controls in their states, beyond the tokens every screen draws with.

// A disabled button or link lies flat, framed in `disabledControlFrame` and labelled in
// `disabledControlText` (the tertiary text colour faded to half), whatever colour its label has
// when enabled, so that it can be told from an enabled one at a glance in both appearances.
inline constexpr const DynamicColor &disabledControlFrame = SRColor::borderStrong;
inline constexpr DynamicColor disabledControlText{.light = {SRColor::textTertiary.light.rgb, 0.5},
                                                  .dark = {SRColor::textTertiary.dark.rgb, 0.5}};

// The empty part of a progress bar's track, which stands out at least 1.5:1 from the window and
// from the surface in both appearances, so that a bar with nothing done yet is seen as a bar; the
// accent that fills it stands out at least 3:1 from it.
inline constexpr DynamicColor progressTrack = dynamicColor(0xCCC2AE, 0x3F4A54);

// A scroll bar: a handle in `scrollBarHandle` on a track in `scrollBarTrack`, darker than the
// track in the light appearance and lighter in the dark one, and at least 3:1 from it in both, so
// that the part that moves is the one that stands out.
inline constexpr const DynamicColor &scrollBarTrack = SRColor::backgroundSecondary;
inline constexpr DynamicColor scrollBarHandle = dynamicColor(0x857E71, 0x76818B);

// The one keyboard focus indicator of every control, row and card: a ring `focusRingWidth` px
// wide in `focusRingColor`, which stands out at least 3:1 from the window, the surface and the
// sidebar's background in both appearances.
inline constexpr const DynamicColor &focusRingColor = SRColor::accent;
inline constexpr double focusRingWidth = 2.0;

// Draws the focus ring just inside `rect` (its outer edge on the rectangle's edge), with
// corners of `radius` (0 for square ones), resolved against the current appearance. Leaves
// the painter as it found it. GUI thread.
void paintFocusRing(QPainter &painter, const QRectF &rect, double radius);

} // namespace SorrelDesignSystem
