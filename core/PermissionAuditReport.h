#pragma once

#include "core/AppPermissionProfile.h"
#include "core/Timestamp.h"

#include <vector>

namespace SorrelCore {

// The result of one permission audit. The three flags say which sources could be read, so that
// screens and reports can say what the audit was unable to see. Not encodable.
struct PermissionAuditReport
{
    std::vector<AppPermissionProfile> profiles;
    Timestamp generatedAt;
    bool couldReadUserTCCDatabase = false;
    bool couldReadSystemTCCDatabase = false;
    bool couldReadLocationData = false;

    friend bool operator==(const PermissionAuditReport &, const PermissionAuditReport &) = default;
};

} // namespace SorrelCore
