#pragma once

#include "core/Progress.h"
#include "core/StartupItem.h"
#include "core/StartupItemEngineError.h"

#include <vector>

namespace SorrelCore {

// Lists the launch agents and daemons and switches the user's own on or off. Blocks its
// calling thread; call it from a worker thread.
class StartupItemEngine
{
public:
    virtual ~StartupItemEngine() = default;

    // Every launch agent and daemon found. Reports progress through `progress` when it is set.
    virtual std::vector<StartupItem> listItems(const OperationProgressCallback &progress) const = 0;

    // Loads (enabled true) or unloads the job of `item`. Throws StartupItemEngineError.
    virtual void setEnabled(const StartupItem &item, bool enabled) const = 0;

    // The progress-free form of listItems().
    std::vector<StartupItem> listItems() const { return listItems(OperationProgressCallback{}); }
};

} // namespace SorrelCore
