#pragma once

#include "core/EnumText.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <compare>
#include <optional>
#include <string_view>

namespace SorrelCore {

// How dangerous it is to remove an item, from least to most. Levels compare in this order
// (the built-in comparisons of an enum class follow the declaration order).
enum class CleanupRiskLevel { safe, review, advanced, protected_, neverAutoDelete };

// Every level, in order.
inline constexpr std::array<CleanupRiskLevel, 5> allCleanupRiskLevels{
    CleanupRiskLevel::safe, CleanupRiskLevel::review, CleanupRiskLevel::advanced,
    CleanupRiskLevel::protected_, CleanupRiskLevel::neverAutoDelete};

// "safe", "review", "advanced", "protected", "neverAutoDelete".
std::string_view toText(CleanupRiskLevel level);

template <>
std::optional<CleanupRiskLevel> fromText<CleanupRiskLevel>(std::string_view text);

void to_json(nlohmann::json &json, CleanupRiskLevel level);
void from_json(const nlohmann::json &json, CleanupRiskLevel &level);

} // namespace SorrelCore
