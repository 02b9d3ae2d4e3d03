#pragma once

#include "core/SafetyEngine.h"

namespace SorrelApp {

// Grades items from the protected-location test and the item's own risk level: a protected
// path is never preselected and always needs review; otherwise only safe items are
// preselected. Immediate, never throws, safe from any thread (each call resolves the item's
// symbolic links once).
class DefaultSafetyEngine final : public SorrelCore::SafetyEngine
{
public:
    // Shown for every item in a protected location.
    static constexpr const char *protectedRationale =
        "This path is inside a protected system location and can never be auto-deleted.";

    SorrelCore::SafetyEvaluation evaluate(const SorrelCore::ScanItem &item) const override;
    bool canAutoSelect(const SorrelCore::ScanItem &item) const override;
    // Reads and resolves the home folder once for all the items.
    std::vector<bool>
    canAutoSelectEach(const std::vector<SorrelCore::ScanItem> &items) const override;
    bool requiresExplicitReview(const SorrelCore::ScanItem &item) const override;
};

} // namespace SorrelApp
