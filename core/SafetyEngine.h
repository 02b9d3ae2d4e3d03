#pragma once

#include "core/SafetyEvaluation.h"
#include "core/ScanItem.h"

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
    // The requiresExplicitReview flag that evaluate would give the item.
    virtual bool requiresExplicitReview(const ScanItem &item) const = 0;
};

} // namespace SorrelCore
