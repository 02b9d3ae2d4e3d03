#pragma once

#include "core/OrganisationPlan.h"
#include "core/OrganisationResult.h"
#include "core/OrganisationRuleKind.h"
#include "core/Progress.h"

#include <filesystem>
#include <stop_token>

namespace SorrelCore {

// Sorts the files lying directly in a folder into sub-folders of it by rule, and undoes that.
// Every operation blocks its calling thread; call it from a worker thread. Each throws
// ScanCancelledError when `stop` is triggered, and nothing else: per-move problems become
// failures of the result.
class FileOrganiserEngine
{
public:
    virtual ~FileOrganiserEngine() = default;

    // The moves that `rule` proposes for `folder`; moves nothing. Progress is reported after
    // every examined child (empty handler: none).
    virtual OrganisationPlan plan(const std::filesystem::path &folder, OrganisationRuleKind rule,
                                  const OperationProgressCallback &progress,
                                  std::stop_token stop = {}) const = 0;
    // Performs the plan's moves in order, never overwriting anything.
    virtual OrganisationResult apply(const OrganisationPlan &plan,
                                     std::stop_token stop = {}) const = 0;
    // Moves the items of `result.moved` back; returns the result of the moves back.
    virtual OrganisationResult undo(const OrganisationResult &result,
                                    std::stop_token stop = {}) const = 0;

    // The progress-free form of plan().
    OrganisationPlan plan(const std::filesystem::path &folder, OrganisationRuleKind rule) const
    {
        return plan(folder, rule, OperationProgressCallback{});
    }
};

} // namespace SorrelCore
