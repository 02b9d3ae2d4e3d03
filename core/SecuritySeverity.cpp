#include "core/SecuritySeverity.h"

#include <nlohmann/json.hpp>

namespace SorrelCore {

std::string_view toText(SecuritySeverity severity)
{
    switch (severity) {
    case SecuritySeverity::info:
        return "info";
    case SecuritySeverity::low:
        return "low";
    case SecuritySeverity::medium:
        return "medium";
    case SecuritySeverity::high:
        return "high";
    case SecuritySeverity::critical:
        return "critical";
    }
    return {};
}

template <>
std::optional<SecuritySeverity> fromText<SecuritySeverity>(std::string_view text)
{
    return caseWithText(allSecuritySeverities, text);
}

void to_json(nlohmann::json &json, SecuritySeverity severity)
{
    json = toText(severity);
}

void from_json(const nlohmann::json &json, SecuritySeverity &severity)
{
    severity = enumFromJson<SecuritySeverity>(json);
}

} // namespace SorrelCore
