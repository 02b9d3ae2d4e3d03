#include "scanning/TargetScan.h"

#include "core/Errors.h"
#include "core/ExclusionMatching.h"
#include "scanning/ItemSizing.h"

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
            const std::function<std::string(const ScanTarget &)> &reasonFor,
            const SorrelCore::ScanContext &context, const FileManager &fileManager,
            const SorrelCore::ScanProgressCallback &progress)
{
    std::vector<SorrelCore::ScanItem> items;
    std::int64_t bytesFound = 0;
    const auto total = static_cast<std::int64_t>(targets.size());
    for (std::int64_t position = 1; position <= total; ++position) {
        if (context.cancelled())
            throw SorrelCore::ScanCancelledError();
        const auto &target = targets[static_cast<std::size_t>(position - 1)];
        const auto facts = fileManager.fileFacts(target.location);
        if (facts &&
            !SorrelCore::ExclusionMatching::isExcluded(target.location, context.excludedPaths)) {
            std::int64_t size = 0;
            try {
                size = itemSize(target.location, fileManager, context.isCancelled);
            } catch (const SorrelCore::ScanCancelledError &) {
                // The next target's check ends the scan; after the last one it returns.
                size = 0;
            }
            if (size >= 1) {
                items.push_back(SorrelCore::ScanItem{.id = SorrelCore::Uuid::generate(),
                                                     .path = target.location,
                                                     .displayName = target.label,
                                                     .sizeBytes = size,
                                                     .categoryID = categoryID,
                                                     .riskLevel = riskLevel,
                                                     .reason = reasonFor(target),
                                                     .discoveredAt = SorrelCore::now(),
                                                     .relatedBundleID = std::nullopt,
                                                     .lastModifiedAt = facts->modifiedAt,
                                                     .lastOpenedAt = std::nullopt});
                bytesFound += size;
            }
        }
        if (progress) {
            progress(SorrelCore::ScanProgress{.categoryID = categoryID,
                                              .itemsFound = static_cast<std::int64_t>(items.size()),
                                              .bytesFound = bytesFound,
                                              .currentPath = target.location.native(),
                                              .totalUnits = total,
                                              .unitsExamined = position});
        }
    }
    return items;
}

} // namespace SorrelScanning
