#pragma once

#include "core/EnumText.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace SorrelCore {

// How risky an application's set of permissions looks, from its risk score.
enum class PermissionRiskTier { low, medium, high };

// Every case, in declaration order.
inline constexpr std::array<PermissionRiskTier, 3> allPermissionRiskTiers{
    PermissionRiskTier::low, PermissionRiskTier::medium, PermissionRiskTier::high};

// The case name: "low", "medium", "high".
std::string_view toText(PermissionRiskTier tier);

template <>
std::optional<PermissionRiskTier> fromText<PermissionRiskTier>(std::string_view text);

// The tier of a risk score: below 25 low (negative scores included), 25 to 59 medium, 60 and
// above high.
PermissionRiskTier permissionRiskTier(std::int64_t riskScore);

void to_json(nlohmann::json &json, PermissionRiskTier tier);
void from_json(const nlohmann::json &json, PermissionRiskTier &tier);

} // namespace SorrelCore
