#pragma once

#include "core/DuplicateGroup.h"
#include "core/Progress.h"

#include <filesystem>
#include <stop_token>
#include <vector>

namespace SorrelCore {

// Finds files whose contents are byte-for-byte identical. Blocks its calling thread; call it
// from a worker thread.
class DuplicateEngine
{
public:
    virtual ~DuplicateEngine() = default;

    // The groups of identical files below `roots`. Throws CancellationError when `stop` is
    // triggered; no other error leaves it.
    virtual std::vector<DuplicateGroup>
    findDuplicates(const std::vector<std::filesystem::path> &roots,
                   const OperationProgressCallback &progress, std::stop_token stop = {}) const = 0;

    // The progress-free form of findDuplicates().
    std::vector<DuplicateGroup>
    findDuplicates(const std::vector<std::filesystem::path> &roots) const
    {
        return findDuplicates(roots, OperationProgressCallback{});
    }
};

} // namespace SorrelCore
