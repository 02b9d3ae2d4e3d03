#include "SorrelApp/cleanup/DefaultSafetyEngine.h"

#include "SorrelApp/cleanup/ProtectedPathRegistry.h"

namespace SorrelApp {

using SorrelCore::CleanupRiskLevel;
using SorrelCore::SafetyEvaluation;
using SorrelCore::ScanItem;

SafetyEvaluation DefaultSafetyEngine::evaluate(const ScanItem &item) const
{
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
    return item.riskLevel == CleanupRiskLevel::safe &&
           !ProtectedPathRegistry::isProtected(item.path);
}

bool DefaultSafetyEngine::requiresExplicitReview(const ScanItem &item) const
{
    return item.riskLevel != CleanupRiskLevel::safe ||
           ProtectedPathRegistry::isProtected(item.path);
}

} // namespace SorrelApp
