#pragma once

#include "core/CleanupRiskLevel.h"
#include "core/Progress.h"
#include "core/ScanContext.h"
#include "core/ScanItem.h"

#include <string>
#include <vector>

namespace SorrelCore {

// One cleanup category: knows where to look and what to propose.
class ScanCategory
{
public:
    virtual ~ScanCategory() = default;

    // Stable kebab-case id, for example "system-junk".
    virtual std::string id() const = 0;
    virtual std::string displayName() const = 0;
    virtual CleanupRiskLevel riskLevel() const = 0;

    // Blocks while it scans and returns the category's items. Reports progress through
    // `progress` when it is set. Throws ScanCancelledError when context.isCancelled answers
    // true, and may throw errors of its own. Runs on the caller's thread.
    virtual std::vector<ScanItem> scan(const ScanContext &context,
                                       const ScanProgressCallback &progress) const = 0;

    // The same without progress reports. (A subclass that overrides scan brings this form
    // into its own scope with `using ScanCategory::scan;`.)
    std::vector<ScanItem> scan(const ScanContext &context) const
    {
        return scan(context, ScanProgressCallback{});
    }
};

} // namespace SorrelCore
