#pragma once

#include "core/Progress.h"
#include "core/StorageBreakdownEntry.h"

#include <filesystem>
#include <stop_token>
#include <vector>

namespace SorrelCore {

// Measures how much disk space each direct child of a folder takes. Blocks its calling thread;
// call it from a worker thread.
class StorageMapEngine
{
public:
    virtual ~StorageMapEngine() = default;

    // One entry per visible child of `folder`, largest first; empty when the folder cannot be
    // listed. Progress is reported after every measured child. Throws only ScanCancelledError,
    // when `stop` is triggered.
    virtual std::vector<StorageBreakdownEntry> breakdown(const std::filesystem::path &folder,
                                                         const OperationProgressCallback &progress,
                                                         std::stop_token stop = {}) const = 0;

    // The progress-free form of breakdown().
    std::vector<StorageBreakdownEntry> breakdown(const std::filesystem::path &folder) const
    {
        return breakdown(folder, OperationProgressCallback{});
    }
};

} // namespace SorrelCore
