#include "core/CleanupRiskLevel.h"

#include <nlohmann/json.hpp>

namespace SorrelCore {

std::string_view toText(CleanupRiskLevel level)
{
    switch (level) {
    case CleanupRiskLevel::safe:
        return "safe";
    case CleanupRiskLevel::review:
        return "review";
    case CleanupRiskLevel::advanced:
        return "advanced";
    case CleanupRiskLevel::protected_:
        return "protected";
    case CleanupRiskLevel::neverAutoDelete:
        return "neverAutoDelete";
    }
    return {};
}

template <>
std::optional<CleanupRiskLevel> fromText<CleanupRiskLevel>(std::string_view text)
{
    return caseWithText(allCleanupRiskLevels, text);
}

void to_json(nlohmann::json &json, CleanupRiskLevel level)
{
    json = toText(level);
}

void from_json(const nlohmann::json &json, CleanupRiskLevel &level)
{
    level = enumFromJson<CleanupRiskLevel>(json);
}

} // namespace SorrelCore
