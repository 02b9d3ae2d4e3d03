#pragma once

#include "core/ArchiveCandidate.h"
#include "core/ArchiveEntry.h"
#include "core/Progress.h"

#include <filesystem>
#include <stop_token>
#include <vector>

namespace SorrelCore {

// Finds old items, packs one item at a time into the archive folder, lists what is archived
// and unpacks an item back to where it was. Every operation blocks its calling thread; call it
// from a worker thread.
class ArchiveEngine
{
public:
    virtual ~ArchiveEngine() = default;

    // The direct children of `roots` last modified more than `olderThanDays` days ago, roots in
    // the given order. Progress is reported after every examined child. Throws only
    // ScanCancelledError, when `stop` is triggered.
    virtual std::vector<ArchiveCandidate>
    candidates(const std::vector<std::filesystem::path> &roots, int olderThanDays,
               const OperationProgressCallback &progress, std::stop_token stop = {}) const = 0;
    // Archives one item and returns its entry; the original item is left untouched. Throws
    // the implementation's error when the archive cannot be written completely.
    virtual ArchiveEntry archive(const ArchiveCandidate &candidate) const = 0;
    // The entries currently in the archive.
    virtual std::vector<ArchiveEntry> entries() const = 0;
    // Puts the item back at its original path; the archive itself stays. Throws the
    // implementation's error when that is not possible.
    virtual void restore(const ArchiveEntry &entry) const = 0;

    // The progress-free form of candidates().
    std::vector<ArchiveCandidate> candidates(const std::vector<std::filesystem::path> &roots,
                                             int olderThanDays) const
    {
        return candidates(roots, olderThanDays, OperationProgressCallback{});
    }
};

} // namespace SorrelCore
