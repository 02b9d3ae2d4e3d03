#pragma once

#include "core/PhotoSimilarityGroup.h"
#include "core/Progress.h"

#include <filesystem>
#include <stop_token>
#include <vector>

namespace SorrelCore {

// Finds photos that are exact copies or look alike. Blocks its calling thread; call it from a
// worker thread.
class PhotoSimilarityEngine
{
public:
    virtual ~PhotoSimilarityEngine() = default;

    // The groups of related photos below `roots`. Throws CancellationError when `stop` is
    // triggered; no other error leaves it.
    virtual std::vector<PhotoSimilarityGroup>
    findSimilarPhotos(const std::vector<std::filesystem::path> &roots,
                      const OperationProgressCallback &progress,
                      std::stop_token stop = {}) const = 0;

    // The progress-free form of findSimilarPhotos().
    std::vector<PhotoSimilarityGroup>
    findSimilarPhotos(const std::vector<std::filesystem::path> &roots) const
    {
        return findSimilarPhotos(roots, OperationProgressCallback{});
    }
};

} // namespace SorrelCore
