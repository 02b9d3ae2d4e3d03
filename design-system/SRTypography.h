#pragma once

#include <QFont>

namespace SorrelDesignSystem {

// The three type designs the fonts draw on. `default_` is the desktop's interface font.
enum class FontDesign { default_, serif, monospaced };

// A font of `size` points, taken as logical pixels (a pixel size, so that the layouts come out
// at the size they were designed for), in the given weight and design. The monospaced design is
// DejaVu Sans Mono, where every glyph has the same advance, or the desktop's fixed font where
// that family is not installed. Needs the application object.
QFont makeFont(double size, QFont::Weight weight, FontDesign design);

// The fonts every screen draws with. Each is made once, on its first read, and the same value is
// returned on every later read. First read after the application object exists; any thread.
namespace SRTypography {

const QFont &display();
const QFont &title();
const QFont &headline();
const QFont &body();
const QFont &caption();
const QFont &mono();

// Line heights in points for the fonts above. The fonts do not apply them.
namespace LineHeight {
inline constexpr double display = 34;
inline constexpr double title = 26;
inline constexpr double headline = 20;
inline constexpr double body = 18;
inline constexpr double caption = 14;
inline constexpr double mono = 16;
} // namespace LineHeight

} // namespace SRTypography

} // namespace SorrelDesignSystem
