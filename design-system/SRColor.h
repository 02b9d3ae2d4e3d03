#pragma once

#include "design-system/Appearance.h"

#include <cstdint>

#include <QColor>

namespace SorrelDesignSystem {

// One colour as sRGB 0xRRGGBB with an opacity.
struct ColorValue
{
    std::uint32_t rgb = 0;
    double alpha = 1.0;
    friend bool operator==(const ColorValue &, const ColorValue &) = default;
};

// A colour token with a value per appearance. It keeps no state: each resolution picks the value
// of the appearance asked for, so an appearance change needs no rebuilding. Any thread.
struct DynamicColor
{
    ColorValue light;
    ColorValue dark;

    QColor resolve(Appearance appearance) const;
    // Resolves against currentAppearance(); call it while painting, not once at construction.
    QColor resolve() const;

    friend bool operator==(const DynamicColor &, const DynamicColor &) = default;
};

// The contrast ratio of two opaque colours as the Web Content Accessibility Guidelines define
// it: (L1 + 0.05) / (L2 + 0.05) of their relative luminances, the lighter one's above; from 1
// (equal) to 21 (black on white). Pure, any thread.
double contrastRatio(const QColor &first, const QColor &second);

// The colour token with `light` and `dark` as 24-bit sRGB values at full opacity.
constexpr DynamicColor dynamicColor(std::uint32_t light, std::uint32_t dark)
{
    return DynamicColor{.light = {light, 1.0}, .dark = {dark, 1.0}};
}

// The colour tokens every screen draws with.
namespace SRColor {

inline constexpr DynamicColor background = dynamicColor(0xF7F3EA, 0x1B2126);
inline constexpr DynamicColor backgroundSecondary = dynamicColor(0xEFE9DC, 0x242C33);
inline constexpr DynamicColor surface = dynamicColor(0xFBF9F4, 0x202730);
inline constexpr DynamicColor textPrimary = dynamicColor(0x2A2620, 0xEDE7DA);
inline constexpr DynamicColor textSecondary = dynamicColor(0x55504A, 0x9BA5AC);
inline constexpr DynamicColor textTertiary = dynamicColor(0x6B655A, 0x8B96A0);
inline constexpr DynamicColor border{.light = {0x000000, 0.08}, .dark = {0xFFFFFF, 0.08}};
inline constexpr DynamicColor borderStrong{.light = {0x000000, 0.14}, .dark = {0xFFFFFF, 0.14}};
inline constexpr DynamicColor accent = dynamicColor(0x8F5F1F, 0xC99A44);
inline constexpr DynamicColor onAccent = dynamicColor(0xF7F3EA, 0x1B2126);
inline constexpr DynamicColor neutralAccent = dynamicColor(0x6A89A7, 0x6A89A7);
inline constexpr DynamicColor info = dynamicColor(0x4F6A82, 0x9FC1DC);
inline constexpr DynamicColor success = dynamicColor(0x3E7A4C, 0x6FA37A);
inline constexpr DynamicColor warning = dynamicColor(0x93540F, 0xD98B3D);
inline constexpr DynamicColor danger = dynamicColor(0x953827, 0xDD8272);

// Other names for the same tokens: the very same objects.
inline constexpr const DynamicColor &successAlias = success;
inline constexpr const DynamicColor &warningAlias = warning;
inline constexpr const DynamicColor &warningAlias2 = warning;
inline constexpr const DynamicColor &dangerAlias = danger;
inline constexpr const DynamicColor &dangerAlias2 = danger;

} // namespace SRColor

} // namespace SorrelDesignSystem
