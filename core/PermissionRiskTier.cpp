#include "core/PermissionRiskTier.h"

#include <nlohmann/json.hpp>

namespace SorrelCore {

std::string_view toText(PermissionRiskTier tier)
{
    switch (tier) {
    case PermissionRiskTier::low:
        return "low";
    case PermissionRiskTier::medium:
        return "medium";
    case PermissionRiskTier::high:
        return "high";
    }
    return {};
}

template <>
std::optional<PermissionRiskTier> fromText<PermissionRiskTier>(std::string_view text)
{
    return caseWithText(allPermissionRiskTiers, text);
}

PermissionRiskTier permissionRiskTier(std::int64_t riskScore)
{
    if (riskScore >= 60)
        return PermissionRiskTier::high;
    if (riskScore >= 25)
        return PermissionRiskTier::medium;
    return PermissionRiskTier::low;
}

void to_json(nlohmann::json &json, PermissionRiskTier tier)
{
    json = toText(tier);
}

void from_json(const nlohmann::json &json, PermissionRiskTier &tier)
{
    tier = enumFromJson<PermissionRiskTier>(json);
}

} // namespace SorrelCore
