#pragma once

#include "core/InstalledApp.h"
#include "core/Progress.h"
#include "core/SecurityFinding.h"

#include <vector>

namespace SorrelCore {

// Checks the machine's security settings, the given applications and files in the user's home
// folder. Blocks its calling thread; call it from a worker thread.
class SecurityAuditor
{
public:
    virtual ~SecurityAuditor() = default;

    // The findings of one audit. Reports progress through `progress` when it is set. May throw
    // errors of its own implementation; there is no cancellation point.
    virtual std::vector<SecurityFinding> audit(const std::vector<InstalledApp> &installedApps,
                                               const OperationProgressCallback &progress) const = 0;

    // The progress-free form of audit().
    std::vector<SecurityFinding> audit(const std::vector<InstalledApp> &installedApps) const
    {
        return audit(installedApps, OperationProgressCallback{});
    }
};

} // namespace SorrelCore
