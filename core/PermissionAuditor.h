#pragma once

#include "core/InstalledApp.h"
#include "core/PermissionAuditReport.h"
#include "core/Progress.h"

#include <vector>

namespace SorrelCore {

// Reports which privacy permissions the installed applications hold and grades each
// application. Blocks its calling thread; call it from a worker thread.
class PermissionAuditor
{
public:
    virtual ~PermissionAuditor() = default;

    // The audit of `apps`. Reports progress through `progress` when it is set. May throw errors
    // of its own implementation; there is no cancellation point.
    virtual PermissionAuditReport audit(const std::vector<InstalledApp> &apps,
                                        const OperationProgressCallback &progress) const = 0;

    // The progress-free form of audit().
    PermissionAuditReport audit(const std::vector<InstalledApp> &apps) const
    {
        return audit(apps, OperationProgressCallback{});
    }
};

} // namespace SorrelCore
