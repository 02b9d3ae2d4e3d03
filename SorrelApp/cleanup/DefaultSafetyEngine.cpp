/*
 * Decides whether a scanned item may be preselected for cleanup, from its risk level and the
 * protected-path test. The path test overrides the level. Each of the four methods applies this
 * rule for itself rather than calling another, so a change to the rule has to be made in all of
 * them to keep their answers in step.
 */
#include "SorrelApp/cleanup/DefaultSafetyEngine.h"

#include "SorrelApp/cleanup/ProtectedPathRegistry.h"

namespace SorrelApp {

using SorrelCore::CleanupRiskLevel;
using SorrelCore::SafetyEvaluation;
using SorrelCore::ScanItem;

SafetyEvaluation DefaultSafetyEngine::evaluate(const ScanItem &item) const
{
    // Tested first, so a safe-graded item in a protected place still comes out as neverAutoDelete,
    // with the fixed rationale replacing its own reason.
    if (ProtectedPathRegistry::isProtected(item.path)) {
        return SafetyEvaluation{.riskLevel = CleanupRiskLevel::neverAutoDelete,
                                .canAutoSelect = false,
                                .requiresExplicitReview = true,
                                .rationale = protectedRationale};
    }
    const bool safe = item.riskLevel == CleanupRiskLevel::safe;
    return SafetyEvaluation{.riskLevel = item.riskLevel,
                            .canAutoSelect = safe,
                            .requiresExplicitReview = !safe,
                            .rationale = item.reason};
}

bool DefaultSafetyEngine::canAutoSelect(const ScanItem &item) const
{
    // The level is compared first, so an item that is not safe skips the path test.
    return item.riskLevel == CleanupRiskLevel::safe &&
           !ProtectedPathRegistry::isProtected(item.path);
}

std::vector<bool> DefaultSafetyEngine::canAutoSelectEach(const std::vector<ScanItem> &items) const
{
    // One check object serves the whole loop; flags[i] answers for items[i].
    const ProtectedPathRegistry::ProtectionCheck protection;
    std::vector<bool> flags;
    flags.reserve(items.size());
    for (const ScanItem &item : items)
        flags.push_back(item.riskLevel == CleanupRiskLevel::safe &&
                        !protection.isProtected(item.path));
    return flags;
}

bool DefaultSafetyEngine::requiresExplicitReview(const ScanItem &item) const
{
    return item.riskLevel != CleanupRiskLevel::safe ||
           ProtectedPathRegistry::isProtected(item.path);
}

} // namespace SorrelApp
