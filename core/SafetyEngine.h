#pragma once

#include "core/SafetyEvaluation.h"
#include "core/ScanItem.h"

#include <vector>

namespace SorrelCore {

// Grades proposed items. Every operation is immediate, never throws and may be called from
// any thread.
class SafetyEngine
{
public:
    virtual ~SafetyEngine() = default;

    virtual SafetyEvaluation evaluate(const ScanItem &item) const = 0;
    // The canAutoSelect flag that evaluate would give the item.
    virtual bool canAutoSelect(const ScanItem &item) const = 0;
    // The canAutoSelect flag of each of `items`, in their order; an engine that can check many
    // items faster together than one by one does so here.
    virtual std::vector<bool> canAutoSelectEach(const std::vector<ScanItem> &items) const
    {
        std::vector<bool> flags;
        flags.reserve(items.size());
        for (const ScanItem &item : items)
            flags.push_back(canAutoSelect(item));
        return flags;
    }
    // The requiresExplicitReview flag that evaluate would give the item.
    virtual bool requiresExplicitReview(const ScanItem &item) const = 0;
};

} // namespace SorrelCore
