#pragma once

#include "core/StorageMapEngine.h"
#include "organisation/FolderSize.h"

#include <cstdint>
#include <filesystem>
#include <stop_token>

namespace SorrelOrganisation {

// Breaks a folder down into the disk space of each of its visible direct children. Reads
// only: nothing is moved, deleted or cached, and neither exclusions nor protected paths apply.
class DefaultStorageMapEngine final : public SorrelCore::StorageMapEngine
{
public:
    static constexpr double defaultFolderTimeLimit = 3.0;

    explicit DefaultStorageMapEngine(FolderMeasure measureFolder = storageDirectorySize,
                                     double folderTimeLimitSeconds = defaultFolderTimeLimit);

    using StorageMapEngine::breakdown;
    // One entry per visible child, largest first (equal sizes keep name order), each with a new
    // id. A child folder is measured by the folder measure, which is given at most the time
    // limit from its start: one that takes longer is told to stop and listed with the size it
    // counted until then. Child folders are measured a few at a time on background threads,
    // ahead of the examination; all of them have ended when the call returns. Throws
    // SorrelCore::ThreadStartError when no thread can be started for them.
    // Anything else, a symbolic link included, counts its own allocated size (0 for a child that
    // cannot be examined). A folder that cannot be listed (missing, a file, unreadable) gives an
    // empty list and no progress.
    // Progress follows each child in name order: i of n, labelled with its name. Throws
    // ScanCancelledError when `stop` is triggered before a child is examined; measures still
    // running are then told to stop.
    std::vector<SorrelCore::StorageBreakdownEntry>
    breakdown(const std::filesystem::path &folder,
              const SorrelCore::OperationProgressCallback &progress,
              std::stop_token stop = {}) const override;

    // The size of everything visible below a folder (see SorrelPlatform::folderSizeOnDisk). Never
    // throws.
    static std::int64_t storageDirectorySize(const std::filesystem::path &folder,
                                             std::stop_token stop = {});

private:
    FolderMeasure m_measureFolder;
    double m_folderTimeLimitSeconds;
};

} // namespace SorrelOrganisation
