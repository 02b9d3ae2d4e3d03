#pragma once

#include "core/CleanupRiskLevel.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace SorrelCore {

// The safety grade of one proposed item.
struct SafetyEvaluation
{
    CleanupRiskLevel riskLevel = CleanupRiskLevel::safe;
    bool canAutoSelect = false;          // the item may be preselected for removal
    bool requiresExplicitReview = false; // the user must look at it before removing it
    std::string rationale{};             // shown to the user

    friend bool operator==(const SafetyEvaluation &, const SafetyEvaluation &) = default;
};

// JSON with keys equal to the field names.
void to_json(nlohmann::json &json, const SafetyEvaluation &evaluation);
void from_json(const nlohmann::json &json, SafetyEvaluation &evaluation);

} // namespace SorrelCore

template <>
struct std::hash<SorrelCore::SafetyEvaluation>
{
    std::size_t operator()(const SorrelCore::SafetyEvaluation &evaluation) const noexcept;
};
