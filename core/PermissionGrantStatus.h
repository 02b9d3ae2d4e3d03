#pragma once

#include "core/EnumText.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace SorrelCore {

// What the operating system decided about one permission of one application.
enum class PermissionGrantStatus { granted, limited, denied, unknown };

// Every case, in declaration order.
inline constexpr std::array<PermissionGrantStatus, 4> allPermissionGrantStatuses{
    PermissionGrantStatus::granted, PermissionGrantStatus::limited, PermissionGrantStatus::denied,
    PermissionGrantStatus::unknown};

// The case name: "granted", "limited", "denied", "unknown".
std::string_view toText(PermissionGrantStatus status);

template <>
std::optional<PermissionGrantStatus> fromText<PermissionGrantStatus>(std::string_view text);

void to_json(nlohmann::json &json, PermissionGrantStatus status);
void from_json(const nlohmann::json &json, PermissionGrantStatus &status);

} // namespace SorrelCore
