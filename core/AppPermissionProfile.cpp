#include "core/AppPermissionProfile.h"

#include "core/Json.h"

namespace SorrelCore {

void to_json(nlohmann::json &json, const AppPermissionProfile &profile)
{
    json = nlohmann::json{{"bundleID", profile.bundleID}, {"displayName", profile.displayName}};
    putOptional(json, "developerName", profile.developerName);
    putOptional(json, "isSigned", profile.isSigned);
    json["grants"] = profile.grants;
    json["riskScore"] = profile.riskScore;
    json["hasUnknownDeveloperWarning"] = profile.hasUnknownDeveloperWarning;
}

void from_json(const nlohmann::json &json, AppPermissionProfile &profile)
{
    profile.bundleID = json.at("bundleID").get<std::string>();
    profile.displayName = json.at("displayName").get<std::string>();
    profile.developerName = getOptional<std::string>(json, "developerName");
    profile.isSigned = getOptional<bool>(json, "isSigned");
    profile.grants = json.at("grants").get<std::vector<AppPermissionGrant>>();
    profile.riskScore = json.at("riskScore").get<std::int64_t>();
    profile.hasUnknownDeveloperWarning = json.at("hasUnknownDeveloperWarning").get<bool>();
}

} // namespace SorrelCore
