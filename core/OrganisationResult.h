#pragma once

#include "core/OrganisationMove.h"

#include <string>
#include <vector>

namespace SorrelCore {

// A move that failed, with the failure's description shown to the user.
struct OrganisationFailure
{
    OrganisationMove move;
    std::string reason;

    friend bool operator==(const OrganisationFailure &, const OrganisationFailure &) = default;
};

// What applying a plan (or undoing a result) achieved, each list in move order. Undoing a
// result works from its `moved` list only.
struct OrganisationResult
{
    std::vector<OrganisationMove> moved;
    std::vector<OrganisationFailure> failed;

    friend bool operator==(const OrganisationResult &, const OrganisationResult &) = default;
};

} // namespace SorrelCore
