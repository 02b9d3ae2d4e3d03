#pragma once

#include "core/InstalledApp.h"
#include "core/Progress.h"

#include <stop_token>
#include <vector>

namespace SorrelCore {

// Lists the applications installed on the machine. Blocks its calling thread; call it from a
// worker thread.
class AppInventoryEngine
{
public:
    virtual ~AppInventoryEngine() = default;

    // The installed applications. Throws CancellationError when `stop` is triggered; the
    // implementation says which other errors may leave it.
    virtual std::vector<InstalledApp> installedApps(const OperationProgressCallback &progress,
                                                    std::stop_token stop = {}) const = 0;

    // The progress-free form of installedApps().
    std::vector<InstalledApp> installedApps() const
    {
        return installedApps(OperationProgressCallback{});
    }
};

} // namespace SorrelCore
