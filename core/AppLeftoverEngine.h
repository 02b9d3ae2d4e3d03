#pragma once

#include "core/AppLeftoverGroup.h"
#include "core/InstalledApp.h"
#include "core/Progress.h"

#include <stop_token>
#include <vector>

namespace SorrelCore {

// Finds what applications left behind in the user's folders. Blocks its calling thread; call
// it from a worker thread.
class AppLeftoverEngine
{
public:
    virtual ~AppLeftoverEngine() = default;

    // The leftover groups, given the applications that are installed. Throws
    // CancellationError when `stop` is triggered; the implementation says which other errors
    // may leave it.
    virtual std::vector<AppLeftoverGroup> leftovers(const std::vector<InstalledApp> &installedApps,
                                                    const OperationProgressCallback &progress,
                                                    std::stop_token stop = {}) const = 0;

    // The progress-free form of leftovers().
    std::vector<AppLeftoverGroup> leftovers(const std::vector<InstalledApp> &installedApps) const
    {
        return leftovers(installedApps, OperationProgressCallback{});
    }
};

} // namespace SorrelCore
