#pragma once

#include "core/EnumText.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace SorrelCore {

// A launch agent (runs in the user's session) or a launch daemon (runs system-wide).
enum class StartupItemKind { launchAgent, launchDaemon };

// Every case, in declaration order.
inline constexpr std::array<StartupItemKind, 2> allStartupItemKinds{StartupItemKind::launchAgent,
                                                                    StartupItemKind::launchDaemon};

// The case name: "launchAgent", "launchDaemon".
std::string_view toText(StartupItemKind kind);

template <>
std::optional<StartupItemKind> fromText<StartupItemKind>(std::string_view text);

void to_json(nlohmann::json &json, StartupItemKind kind);
void from_json(const nlohmann::json &json, StartupItemKind &kind);

} // namespace SorrelCore
