#include "core/AppPermissionGrant.h"

#include "core/Json.h"

namespace SorrelCore {

std::string AppPermissionGrant::id() const
{
    return bundleID + "|" + std::string(toText(permissionType));
}

void to_json(nlohmann::json &json, const AppPermissionGrant &grant)
{
    json = nlohmann::json{{"bundleID", grant.bundleID},
                          {"permissionType", grant.permissionType},
                          {"status", grant.status}};
    putOptional(json, "lastChangedAt", grant.lastChangedAt);
    putOptional(json, "detail", grant.detail);
}

void from_json(const nlohmann::json &json, AppPermissionGrant &grant)
{
    grant.bundleID = json.at("bundleID").get<std::string>();
    grant.permissionType = json.at("permissionType").get<AppPermissionType>();
    grant.status = json.at("status").get<PermissionGrantStatus>();
    grant.lastChangedAt = getOptional<Timestamp>(json, "lastChangedAt");
    grant.detail = getOptional<std::string>(json, "detail");
}

} // namespace SorrelCore
