#pragma once

#include <optional>
#include <string_view>

class QColor;
class QPalette;

namespace SorrelDesignSystem {

// The two appearances that every colour token has a value for.
enum class Appearance { light, dark };

// Dark when the palette's window colour is darker than its text colour, else light.
Appearance appearanceFromPalette(const QPalette &palette);

// The appearance to start in: the one an override text names ("light" or "dark", exactly),
// else the one the platform's palette shows.
Appearance decideAppearance(std::optional<std::string_view> overrideText,
                            const QPalette &platformPalette);

// The appearance that colour tokens resolve against. Decided on the first call: the
// SORREL_APPEARANCE environment override when it names one, else the application's palette at
// that moment (light without an application object). Call it once at start-up, before any
// palette of ours is applied, so that the desktop's own palette decides. Any thread.
Appearance currentAppearance();

// Replaces the current appearance without repainting anything (tests, screenshots).
void setCurrentAppearance(Appearance appearance);

// The application palette drawn from the colour tokens of `appearance`.
QPalette makePalette(Appearance appearance);

// Makes `appearance` current and installs its palette as the application palette, which
// repaints every window; token colours then resolve anew as each widget paints. GUI thread.
void applyAppearance(Appearance appearance);

} // namespace SorrelDesignSystem
