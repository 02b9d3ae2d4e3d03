#pragma once

#include "core/ArchiveEngine.h"
#include "organisation/FolderSize.h"
#include "platform/DurableWrite.h"
#include "platform/ProcessRunner.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace SorrelOrganisation {

// Finds old items in chosen folders, zips one item at a time into the archive folder with a
// small JSON index file beside each zip, lists the archived items and unzips one back to where
// it was. The original item is never touched, and a restore keeps the zip and its index.
//
// Archive folder layout: "<item name>-<TAG>.zip" holding the item under its own name, and
// "<item name>-<TAG>.json" with the keys "id", "originalPath", "archivePath", "sizeBytes" and
// "archivedAt" (seconds since 2001-01-01 00:00:00 UTC); TAG is 8 upper-case hexadecimal digits.
class DefaultArchiveEngine final : public SorrelCore::ArchiveEngine
{
public:
    // Runs the archive tool (a program path and its arguments) and returns its exit status and
    // output.
    using ToolRunner = std::function<SorrelPlatform::ProcessResult(
        const std::filesystem::path &program, const std::vector<std::string> &arguments)>;

    static constexpr double defaultFolderTimeLimit = 3.0;
    static constexpr const char *toolPath = "/usr/bin/ditto";

    // "Archive" in Sorrel's folder under the application-support folder.
    static std::filesystem::path defaultArchiveDirectory();

    // Without a folder the archive lives in defaultArchiveDirectory(). Nothing is created on
    // disk here. `beforeChange` is called before each change a restore makes on disk (its note
    // written, its staging folder made, the item moved into place, the staging folder and the
    // note removed), so that a test can end the process at any one of them.
    explicit DefaultArchiveEngine(std::optional<std::filesystem::path> archiveDirectory = {},
                                  ToolRunner runTool = defaultToolRunner,
                                  FolderMeasure measureFolder = archiveDirectorySize,
                                  double folderTimeLimitSeconds = defaultFolderTimeLimit,
                                  SorrelPlatform::ChangeHook beforeChange = {});

    const std::filesystem::path &archiveDirectory() const { return m_archiveDirectory; }

    using ArchiveEngine::candidates;
    // The visible direct children of each root last modified strictly before now minus
    // `olderThanDays` days, roots in the given order and children in name order; a root that
    // cannot be listed adds nothing, nor does a child whose time cannot be read. Progress follows
    // every child examined: i of all children listed, labelled with its name. Throws
    // ScanCancelledError when `stop` is triggered.
    std::vector<SorrelCore::ArchiveCandidate>
    candidates(const std::vector<std::filesystem::path> &roots, int olderThanDays,
               const SorrelCore::OperationProgressCallback &progress,
               std::stop_token stop = {}) const override;
    // Zips the candidate's item and writes its index; returns the new entry, whose size is the
    // candidate's. The zip is read back before success is reported; a failed or partial zip is
    // removed. The index is written under a temporary name and renamed into place, so that a
    // process ended meanwhile leaves either no index or a whole one. Throws
    // ArchiveEngineError::zipFailed when the tool fails, std::system_error when the tool cannot be
    // started or the index cannot be written, and std::runtime_error when the archive folder
    // cannot be made (it is made 0700, a link there refused).
    SorrelCore::ArchiveEntry archive(const SorrelCore::ArchiveCandidate &candidate) const override;
    // Every readable index file ("*.json", exactly) of the archive folder, in name order;
    // empty when the folder cannot be listed. Never throws.
    std::vector<SorrelCore::ArchiveEntry> entries() const override;
    // Unzips the entry's item into a fresh hidden staging folder beside the original path
    // (".sorrel-restore-XXXXXX") and renames it into place, never replacing anything; the
    // staging folder is always removed. Before the staging folder is made, a note in the archive
    // folder ("restore-XXXXXX.pending", flushed to the disk) records where it will be, and then
    // its identity: a restore ended part-way leaves nothing hidden in the user's folder that the
    // next start (removeUnfinishedArchives) does not remove. Throws ArchiveEngineError
    // (archiveMissing, destinationOccupied, unzipFailed), std::filesystem::filesystem_error when
    // the parent folder cannot be made, std::runtime_error when the archive folder cannot be
    // made, or std::system_error when the note or the staging folder cannot be made or the tool
    // cannot be started.
    void restore(const SorrelCore::ArchiveEntry &entry) const override;

    // Removes what an archive or a restore that was ended in the middle left: in the archive
    // folder the temporary files of the zip layer and of the index ("<name>.zip.XXXXXX",
    // "<name>.json.XXXXXX", six letters or digits) and a zip file without its index file; and the
    // staging folder each restore note names, with the note. A staging folder is removed only
    // when it is the one its note recorded (a real folder named as the note, of the identity the
    // note holds, or empty when the note was ended before it held one); anything else stands
    // where the note points is left, and the note goes. Returns the paths removed. Call at start,
    // before any archive or restore runs (one Sorrel per data folder). Never throws.
    std::vector<std::filesystem::path> removeUnfinishedArchives() const;

    // The size of one item: a folder (links followed to decide) measured within the time limit,
    // a measure that takes longer being stopped there and giving what it counted until then;
    // else the allocated size of the entry itself; 0 when it cannot be told.
    std::int64_t archiveItemSize(const std::filesystem::path &item) const;
    // The summed size of everything visible below a folder. Never throws.
    static std::int64_t archiveDirectorySize(const std::filesystem::path &folder,
                                             std::stop_token stop = {});
    // The real tool: Sorrel's own zip layer, which understands the tool's two command lines.
    static SorrelPlatform::ProcessResult
    defaultToolRunner(const std::filesystem::path &program,
                      const std::vector<std::string> &arguments);

private:
    std::filesystem::path m_archiveDirectory;
    ToolRunner m_runTool;
    FolderMeasure m_measureFolder;
    double m_folderTimeLimitSeconds;
    SorrelPlatform::ChangeHook m_beforeChange;
};

} // namespace SorrelOrganisation
