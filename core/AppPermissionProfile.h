#pragma once

#include "core/AppPermissionGrant.h"
#include "core/PermissionRiskTier.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace SorrelCore {

// The permission picture of one application. Identity is `bundleID`.
struct AppPermissionProfile
{
    std::string bundleID;
    std::string displayName;
    std::optional<std::string> developerName;
    std::optional<bool> isSigned; // code-signature verdict, when known
    std::vector<AppPermissionGrant> grants;
    std::int64_t riskScore = 0; // 0 to 100, computed by the permission auditor
    bool hasUnknownDeveloperWarning = false;

    // The tier of riskScore (see permissionRiskTier).
    PermissionRiskTier riskTier() const { return permissionRiskTier(riskScore); }

    friend bool operator==(const AppPermissionProfile &, const AppPermissionProfile &) = default;
};

// JSON with keys equal to the field names; absent optionals are left out. Decoding throws when
// a non-optional key is missing or a value has the wrong form.
void to_json(nlohmann::json &json, const AppPermissionProfile &profile);
void from_json(const nlohmann::json &json, AppPermissionProfile &profile);

} // namespace SorrelCore
