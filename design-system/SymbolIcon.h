#pragma once

#include "design-system/SRColor.h"

#include <optional>
#include <span>
#include <string_view>

#include <QIcon>
#include <QString>

namespace SorrelDesignSystem {

// A symbol name of the screens and the freedesktop icon (without its "-symbolic" suffix) that
// stands for it in the Adwaita icon theme.
struct SymbolMapping
{
    std::string_view symbol;
    std::string_view themeIcon;
};

// The symbol that we draw ourselves instead of taking it from the icon theme.
inline constexpr std::string_view sparklesSymbol = "sparkles";

// Every symbol the screens use with the icon that stands for it, one entry per symbol.
std::span<const SymbolMapping> symbolMappings();

// The symbolic theme icon name ("edit-copy-symbolic") for a symbol name, or nullopt when the
// table has none.
std::optional<QString> themeIconName(std::string_view symbol);

// Makes the icon theme findable on every platform, offscreen included: adds the XDG icon
// folders to the search path when the platform gave none, names Adwaita as the theme when the
// platform names none, and as the fallback theme otherwise. Repeated calls do nothing. GUI
// thread.
void prepareSymbolTheme();

// An icon for `symbol`, tinted with `tint` resolved each time it is painted, so that it follows
// the current appearance. "sparkles" is our own glyph; a symbol without a theme icon, or whose
// theme icon cannot be loaded, gets a neutral glyph: the icon is never null and never blank.
// A disabled icon is drawn at reduced opacity. GUI thread.
QIcon symbolIcon(std::string_view symbol, const DynamicColor &tint);

} // namespace SorrelDesignSystem
