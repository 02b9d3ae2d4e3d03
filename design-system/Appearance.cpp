#include "design-system/Appearance.h"

#include "design-system/SRColor.h"

#include <atomic>
#include <cstdlib>

#include <QGuiApplication>
#include <QPalette>

namespace SorrelDesignSystem {

namespace {

constexpr int undecided = -1;
std::atomic<int> storedAppearance{undecided};

double luminance(const QColor &color)
{
    return 0.2126 * color.redF() + 0.7152 * color.greenF() + 0.0722 * color.blueF();
}

Appearance detectAppearance()
{
    std::optional<std::string_view> overrideText;
    if (const char *text = std::getenv("SORREL_APPEARANCE"))
        overrideText = text;
    if (qGuiApp == nullptr) {
        // No application object, so no platform palette (the headless icon export).
        return overrideText == "dark" ? Appearance::dark : Appearance::light;
    }
    return decideAppearance(overrideText, QGuiApplication::palette());
}

} // namespace

Appearance appearanceFromPalette(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    return luminance(window) < luminance(text) ? Appearance::dark : Appearance::light;
}

Appearance decideAppearance(std::optional<std::string_view> overrideText,
                            const QPalette &platformPalette)
{
    if (overrideText == "light")
        return Appearance::light;
    if (overrideText == "dark")
        return Appearance::dark;
    return appearanceFromPalette(platformPalette);
}

Appearance currentAppearance()
{
    int value = storedAppearance.load();
    if (value == undecided) {
        int expected = undecided;
        const int detected = static_cast<int>(detectAppearance());
        // A concurrent first call or an explicit choice may have won the race; keep theirs.
        value = storedAppearance.compare_exchange_strong(expected, detected) ? detected : expected;
    }
    return static_cast<Appearance>(value);
}

void setCurrentAppearance(Appearance appearance)
{
    storedAppearance.store(static_cast<int>(appearance));
}

QPalette makePalette(Appearance appearance)
{
    const auto color = [appearance](const DynamicColor &token) {
        return token.resolve(appearance);
    };
    QPalette palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = color(disabled ? SRColor::textTertiary : SRColor::textPrimary);
        palette.setColor(group, QPalette::Window, color(SRColor::background));
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, color(SRColor::surface));
        palette.setColor(group, QPalette::AlternateBase, color(SRColor::backgroundSecondary));
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::PlaceholderText, color(SRColor::textTertiary));
        palette.setColor(group, QPalette::Button, color(SRColor::backgroundSecondary));
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, color(SRColor::onAccent));
        palette.setColor(group, QPalette::Highlight, color(SRColor::accent));
        palette.setColor(group, QPalette::HighlightedText, color(SRColor::onAccent));
        palette.setColor(group, QPalette::Link, color(SRColor::info));
        palette.setColor(group, QPalette::LinkVisited, color(SRColor::info));
        palette.setColor(group, QPalette::ToolTipBase, color(SRColor::surface));
        palette.setColor(group, QPalette::ToolTipText, color(SRColor::textPrimary));
        // Bevel shades, opaque, in the direction of the border tokens.
        const QColor base = color(SRColor::background);
        const bool dark = appearance == Appearance::dark;
        palette.setColor(group, QPalette::Light, dark ? base.lighter(140) : base.lighter(105));
        palette.setColor(group, QPalette::Midlight, dark ? base.lighter(125) : base.darker(105));
        palette.setColor(group, QPalette::Mid, dark ? base.lighter(160) : base.darker(125));
        palette.setColor(group, QPalette::Dark, dark ? base.darker(140) : base.darker(150));
        palette.setColor(group, QPalette::Shadow, QColor(0, 0, 0, dark ? 160 : 80));
    }
    return palette;
}

void applyAppearance(Appearance appearance)
{
    setCurrentAppearance(appearance);
    QGuiApplication::setPalette(makePalette(appearance));
}

} // namespace SorrelDesignSystem
