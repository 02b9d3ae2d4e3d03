#pragma once

#include "core/AppPermissionType.h"
#include "core/PermissionGrantStatus.h"
#include "core/Timestamp.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace SorrelCore {

// One privacy permission of one application, as the operating system recorded it.
struct AppPermissionGrant
{
    std::string bundleID;
    AppPermissionType permissionType = AppPermissionType::accessibility;
    PermissionGrantStatus status = PermissionGrantStatus::unknown;
    std::optional<Timestamp> lastChangedAt; // when the decision last changed, when recorded
    std::optional<std::string> detail;      // further information, when any

    // The bundle id, "|" and the permission type's text: an application has at most one grant
    // per permission in any list keyed by it.
    std::string id() const;

    friend bool operator==(const AppPermissionGrant &, const AppPermissionGrant &) = default;
};

// JSON with keys equal to the field names; absent optionals are left out. Decoding throws when
// a non-optional key is missing or a value has the wrong form.
void to_json(nlohmann::json &json, const AppPermissionGrant &grant);
void from_json(const nlohmann::json &json, AppPermissionGrant &grant);

} // namespace SorrelCore
