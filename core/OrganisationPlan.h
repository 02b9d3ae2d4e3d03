#pragma once

#include "core/OrganisationMove.h"
#include "core/OrganisationRuleKind.h"

#include <filesystem>
#include <vector>

namespace SorrelCore {

// What the organiser proposes for one folder: the moves in listing order.
struct OrganisationPlan
{
    std::filesystem::path location;
    OrganisationRuleKind ruleKind = OrganisationRuleKind::byFileType;
    std::vector<OrganisationMove> moves;

    friend bool operator==(const OrganisationPlan &, const OrganisationPlan &) = default;
};

} // namespace SorrelCore
