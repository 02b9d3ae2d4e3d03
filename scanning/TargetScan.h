#pragma once

#include "core/CleanupRiskLevel.h"
#include "core/Progress.h"
#include "core/ScanItem.h"
#include "scanning/FileManager.h"
#include "scanning/SharedReads.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace SorrelScanning {

// A fixed location that a category checks as one whole item, and the label it is shown with.
struct ScanTarget
{
    std::filesystem::path location{};
    std::string label{};

    friend bool operator==(const ScanTarget &, const ScanTarget &) = default;
};

// One target per location the caller chose, labelled with the location's last component.
std::vector<ScanTarget> targetsForLocations(const std::vector<std::filesystem::path> &locations);

// Checks the targets in order: each that exists (a symbolic link counts as itself), is not
// excluded and measures at least one byte (itemSize) becomes an item labelled with the
// target's label, with reasonFor(target, size) as its reason and the target's own modification
// time. Reports progress after every target, whatever became of it (totalUnits the number of
// targets). Throws SorrelCore::ScanCancelledError when `isCancelled` answers true before a
// target; a cancellation noticed while a target is measured only drops that target (and the
// next target's check then fails). Folders are measured a few at a time (see measureInOrder);
// a folder that `share` holds a size for (an earlier category of the run measured it) is not
// measured again.
std::vector<SorrelCore::ScanItem>
scanTargets(const std::vector<ScanTarget> &targets, const std::string &categoryID,
            SorrelCore::CleanupRiskLevel riskLevel,
            const std::function<std::string(const ScanTarget &, std::int64_t size)> &reasonFor,
            const std::set<std::filesystem::path> &excludedPaths,
            const std::function<bool()> &isCancelled, const FileManager &fileManager,
            const SorrelCore::ScanProgressCallback &progress, const SharedReads *share = nullptr);

// The item of a target that measures `size` bytes (at least one).
SorrelCore::ScanItem targetItem(ScanTarget target, std::int64_t size, const std::string &categoryID,
                                SorrelCore::CleanupRiskLevel riskLevel, std::string reason,
                                std::optional<SorrelCore::Timestamp> lastModifiedAt);

// The progress reports of a scan of targets: one per target, whatever became of it, with the
// items and bytes found so far (totalUnits the number of targets).
class TargetReports final
{
public:
    TargetReports(const std::string &categoryID, const SorrelCore::ScanProgressCallback &progress,
                  std::size_t total);

    // The target at `index`, whose path is `pathText`, was examined; `item` is the one it became,
    // or none.
    void report(std::string_view pathText, const SorrelCore::ScanItem *item, std::size_t index);
    // The same, for a target that became an item of `itemBytes` bytes, or none.
    void report(std::string_view pathText, std::optional<std::int64_t> itemBytes,
                std::size_t index);

private:
    const std::string &m_categoryID;
    const SorrelCore::ScanProgressCallback &m_progress;
    std::int64_t m_total;
    std::int64_t m_itemsFound = 0;
    std::int64_t m_bytesFound = 0;
};

} // namespace SorrelScanning
