#pragma once

#include "core/EnumText.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace SorrelCore {

// How serious a security finding is, from least to most. Severities compare in this order
// (the built-in comparisons of an enum class follow the declaration order).
enum class SecuritySeverity { info, low, medium, high, critical };

// Every case, in declaration order.
inline constexpr std::array<SecuritySeverity, 5> allSecuritySeverities{
    SecuritySeverity::info, SecuritySeverity::low, SecuritySeverity::medium, SecuritySeverity::high,
    SecuritySeverity::critical};

// The case name: "info", "low", "medium", "high", "critical".
std::string_view toText(SecuritySeverity severity);

template <>
std::optional<SecuritySeverity> fromText<SecuritySeverity>(std::string_view text);

void to_json(nlohmann::json &json, SecuritySeverity severity);
void from_json(const nlohmann::json &json, SecuritySeverity &severity);

} // namespace SorrelCore
