#pragma once

#include "core/QuarantineItem.h"
#include "core/QuarantineResult.h"
#include "core/ScanItem.h"

#include <vector>

namespace SorrelCore {

// Moves items into and out of the quarantine. Operations block and run one at a time; they
// report no progress.
class QuarantineEngine
{
public:
    virtual ~QuarantineEngine() = default;

    // Quarantines the items one after another. The failure of one item becomes a
    // QuarantineFailure with the error's description and does not stop the others; every
    // offered item ends up in exactly one of the result's lists. An empty list gives an empty
    // result.
    virtual QuarantineResult quarantine(const std::vector<ScanItem> &items) const = 0;

    // Moves the item back to its original path. Throws when it cannot be restored.
    virtual void restore(const QuarantineItem &item) const = 0;

    // Erases the quarantined copy. Throws when it cannot.
    virtual void permanentlyDelete(const QuarantineItem &item) const = 0;
};

} // namespace SorrelCore
