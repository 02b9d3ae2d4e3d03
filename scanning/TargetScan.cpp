#include "scanning/TargetScan.h"

#include "core/Errors.h"
#include "core/ExclusionMatching.h"
#include "scanning/ItemSizing.h"
#include "scanning/OrderedMeasuring.h"

namespace SorrelScanning {

std::vector<ScanTarget> targetsForLocations(const std::vector<std::filesystem::path> &locations)
{
    std::vector<ScanTarget> targets;
    for (const auto &location : locations)
        targets.push_back({location, lastComponent(location)});
    return targets;
}

std::vector<SorrelCore::ScanItem>
scanTargets(const std::vector<ScanTarget> &targets, const std::string &categoryID,
            SorrelCore::CleanupRiskLevel riskLevel,
            const std::function<std::string(const ScanTarget &, std::int64_t size)> &reasonFor,
            const std::set<std::filesystem::path> &excludedPaths,
            const std::function<bool()> &isCancelled, const FileManager &fileManager,
            const SorrelCore::ScanProgressCallback &progress)
{
    std::vector<SorrelCore::ScanItem> items;
    std::int64_t bytesFound = 0;
    const auto total = static_cast<std::int64_t>(targets.size());
    // The target's own facts, read when it is queued: its modification time goes on the item.
    std::vector<std::optional<SorrelPlatform::FileFacts>> facts(targets.size());
    measureInOrder(
        targets.size(),
        [&](std::size_t index) -> std::optional<std::filesystem::path> {
            const auto &location = targets[index].location;
            facts[index] = fileManager.fileFacts(location);
            if (!facts[index] || SorrelCore::ExclusionMatching::isExcluded(location, excludedPaths))
                return std::nullopt;
            return location;
        },
        [&](std::size_t index, std::optional<std::int64_t> size) {
            const auto &target = targets[index];
            if (size && *size >= 1) {
                items.push_back(SorrelCore::ScanItem{.id = SorrelCore::Uuid::generate(),
                                                     .path = target.location,
                                                     .displayName = target.label,
                                                     .sizeBytes = *size,
                                                     .categoryID = categoryID,
                                                     .riskLevel = riskLevel,
                                                     .reason = reasonFor(target, *size),
                                                     .discoveredAt = SorrelCore::now(),
                                                     .relatedBundleID = std::nullopt,
                                                     .lastModifiedAt = facts[index]->modifiedAt,
                                                     .lastOpenedAt = std::nullopt});
                bytesFound += *size;
            }
            if (progress) {
                progress(SorrelCore::ScanProgress{
                    .categoryID = categoryID,
                    .itemsFound = static_cast<std::int64_t>(items.size()),
                    .bytesFound = bytesFound,
                    .currentPath = target.location.native(),
                    .totalUnits = total,
                    .unitsExamined = static_cast<std::int64_t>(index) + 1});
            }
        },
        isCancelled, fileManager);
    return items;
}

} // namespace SorrelScanning
