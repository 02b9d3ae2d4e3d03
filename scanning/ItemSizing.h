#pragma once

#include "core/CleanupRiskLevel.h"
#include "core/Progress.h"
#include "core/ScanItem.h"
#include "scanning/FileManager.h"
#include "scanning/SharedReads.h"

#include "platform/FileFacts.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace SorrelScanning {

// The space an entry occupies on disk: its allocated size (so a sparse file counts only the
// blocks it holds).
std::int64_t sizeOnDisk(const SorrelPlatform::FileFacts &facts);

// What removing one entry frees: its allocated size, or nothing when it is one of several names
// of a file (a hard link), since the other names keep the file on disk.
std::int64_t spaceFreedBy(const SorrelPlatform::FileFacts &facts);

// How much disk space removing a file or a whole folder tree frees. Nothing at the path gives 0;
// a file (or a symbolic link, which is measured as the link itself, never as its target) gives
// spaceFreedBy its facts; a folder gives the sum over the files of its tree, hidden entries and
// the contents of hidden folders left out, packages entered like any folder, links not followed,
// unreadable entries and folders passed over. A file with several names counts once, and only
// when every one of its names lies in the measured (visible) tree. Sizes come from metadata
// only.
// `isCancelled` is asked once per entry of a folder's tree (never for a single file), from the
// threads that read its folders (as many at once as fileManager.measuringThreads allows); when it
// answers true the measurement throws SorrelCore::ScanCancelledError.
std::int64_t itemSize(const std::filesystem::path &path, const FileManager &fileManager,
                      const std::function<bool()> &isCancelled);

// The last component of a path, trailing slashes ignored: the label of a location the caller
// chose.
std::string lastComponent(const std::filesystem::path &path);

// One item per visible entry directly inside the roots, in root order and then by name:
// every entry that is not excluded and measures at least one byte, with the given category
// id and risk level and the reason "<baseReason> — <size text>". `lastModifiedAt` is the
// entry's own modification time. Missing or unreadable roots contribute nothing.
//
// Progress: nothing when the roots hold no entries; otherwise one report per entry, excluded
// and empty ones included, with totalUnits the number of entries and unitsExamined its
// position. Throws ScanCancelledError when `isCancelled` answers true before a root or an
// entry; a cancellation noticed while an entry is measured only drops that entry.
std::vector<SorrelCore::ScanItem>
scanTopLevelChildren(const std::vector<std::filesystem::path> &roots, const std::string &categoryID,
                     SorrelCore::CleanupRiskLevel riskLevel, const std::string &baseReason,
                     const std::set<std::filesystem::path> &excludedPaths,
                     const std::function<bool()> &isCancelled, const FileManager &fileManager,
                     const SorrelCore::ScanProgressCallback &progress);

// The same for a category of a run whose categories share what they read: each root is read by
// one walk (surveyRoot) that measures all its entries, leaves the sizes of its folders in
// `share` and, for a folder that Large & Old Files walks later in the run, the survey it needs.
// The items and reports are those of the call above; a cancellation seen while a root is walked
// throws ScanCancelledError before any report, as if it had come before the first entry.
std::vector<SorrelCore::ScanItem>
scanTopLevelChildren(const std::vector<std::filesystem::path> &roots, const std::string &categoryID,
                     SorrelCore::CleanupRiskLevel riskLevel, const std::string &baseReason,
                     const std::set<std::filesystem::path> &excludedPaths,
                     const std::function<bool()> &isCancelled, const FileManager &fileManager,
                     const SorrelCore::ScanProgressCallback &progress, SharedReads &share);

} // namespace SorrelScanning
