#pragma once

namespace SorrelDesignSystem::SRRadius {

// Corner radii in points, taken as logical pixels.
inline constexpr double small = 6;
inline constexpr double medium = 10;
inline constexpr double large = 14;

} // namespace SorrelDesignSystem::SRRadius
