#pragma once

namespace SorrelDesignSystem::SRSpacing {

// Spacing steps in points, taken as logical pixels.
inline constexpr double xxs = 4;
inline constexpr double xs = 8;
inline constexpr double sm = 12;
inline constexpr double md = 16;
inline constexpr double lg = 24;
inline constexpr double xl = 32;
inline constexpr double xxl = 48;

} // namespace SorrelDesignSystem::SRSpacing
