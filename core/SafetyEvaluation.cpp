#include "core/SafetyEvaluation.h"

#include "core/Hashing.h"
#include "core/Json.h"

namespace SorrelCore {

void to_json(nlohmann::json &json, const SafetyEvaluation &evaluation)
{
    json = nlohmann::json{{"riskLevel", evaluation.riskLevel},
                          {"canAutoSelect", evaluation.canAutoSelect},
                          {"requiresExplicitReview", evaluation.requiresExplicitReview},
                          {"rationale", evaluation.rationale}};
}

void from_json(const nlohmann::json &json, SafetyEvaluation &evaluation)
{
    evaluation.riskLevel = json.at("riskLevel").get<CleanupRiskLevel>();
    evaluation.canAutoSelect = json.at("canAutoSelect").get<bool>();
    evaluation.requiresExplicitReview = json.at("requiresExplicitReview").get<bool>();
    evaluation.rationale = json.at("rationale").get<std::string>();
}

} // namespace SorrelCore

std::size_t std::hash<SorrelCore::SafetyEvaluation>::operator()(
    const SorrelCore::SafetyEvaluation &evaluation) const noexcept
{
    using SorrelCore::hashCombine;
    std::size_t seed = 0;
    hashCombine(seed, evaluation.riskLevel);
    hashCombine(seed, evaluation.canAutoSelect);
    hashCombine(seed, evaluation.requiresExplicitReview);
    hashCombine(seed, evaluation.rationale);
    return seed;
}
