#pragma once

#include "core/AppUpdateCandidate.h"
#include "core/InstalledApp.h"
#include "core/Progress.h"

#include <vector>

namespace SorrelCore {

// Checks installed applications for newer versions. Blocks its calling thread (it may wait on
// the network); call it from a worker thread.
class AppUpdateEngine
{
public:
    virtual ~AppUpdateEngine() = default;

    // The applications for which a newer version is known. May throw when the check itself
    // fails (the request, or an unreadable reply), so that a failure is never mistaken for
    // "no updates"; the implementation names its errors. The check has no cancellation point.
    virtual std::vector<AppUpdateCandidate>
    checkForUpdates(const std::vector<InstalledApp> &installedApps,
                    const OperationProgressCallback &progress) const = 0;

    // The progress-free form of checkForUpdates().
    std::vector<AppUpdateCandidate>
    checkForUpdates(const std::vector<InstalledApp> &installedApps) const
    {
        return checkForUpdates(installedApps, OperationProgressCallback{});
    }
};

} // namespace SorrelCore
