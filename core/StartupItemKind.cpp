#include "core/StartupItemKind.h"

#include <nlohmann/json.hpp>

namespace SorrelCore {

std::string_view toText(StartupItemKind kind)
{
    switch (kind) {
    case StartupItemKind::launchAgent:
        return "launchAgent";
    case StartupItemKind::launchDaemon:
        return "launchDaemon";
    }
    return {};
}

template <>
std::optional<StartupItemKind> fromText<StartupItemKind>(std::string_view text)
{
    return caseWithText(allStartupItemKinds, text);
}

void to_json(nlohmann::json &json, StartupItemKind kind)
{
    json = toText(kind);
}

void from_json(const nlohmann::json &json, StartupItemKind &kind)
{
    kind = enumFromJson<StartupItemKind>(json);
}

} // namespace SorrelCore
