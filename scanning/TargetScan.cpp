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

SorrelCore::ScanItem targetItem(ScanTarget target, std::int64_t size, const std::string &categoryID,
                                SorrelCore::CleanupRiskLevel riskLevel, std::string reason,
                                std::optional<SorrelCore::Timestamp> lastModifiedAt)
{
    return SorrelCore::ScanItem{.id = SorrelCore::Uuid::generate(),
                                .path = std::move(target.location),
                                .displayName = std::move(target.label),
                                .sizeBytes = size,
                                .categoryID = categoryID,
                                .riskLevel = riskLevel,
                                .reason = std::move(reason),
                                .discoveredAt = SorrelCore::now(),
                                .relatedBundleID = std::nullopt,
                                .lastModifiedAt = lastModifiedAt,
                                .lastOpenedAt = std::nullopt};
}

TargetReports::TargetReports(const std::string &categoryID,
                             const SorrelCore::ScanProgressCallback &progress, std::size_t total)
    : m_categoryID(categoryID), m_progress(progress), m_total(static_cast<std::int64_t>(total))
{}

void TargetReports::report(std::string_view pathText, const SorrelCore::ScanItem *item,
                           std::size_t index)
{
    report(pathText, item != nullptr ? std::optional(item->sizeBytes) : std::nullopt, index);
}

void TargetReports::report(std::string_view pathText, std::optional<std::int64_t> itemBytes,
                           std::size_t index)
{
    if (itemBytes) {
        ++m_itemsFound;
        m_bytesFound += *itemBytes;
    }
    if (m_progress) {
        m_progress(SorrelCore::ScanProgress{.categoryID = m_categoryID,
                                            .itemsFound = m_itemsFound,
                                            .bytesFound = m_bytesFound,
                                            .currentPath = std::string(pathText),
                                            .totalUnits = m_total,
                                            .unitsExamined = static_cast<std::int64_t>(index) + 1});
    }
}

std::vector<SorrelCore::ScanItem>
scanTargets(const std::vector<ScanTarget> &targets, const std::string &categoryID,
            SorrelCore::CleanupRiskLevel riskLevel,
            const std::function<std::string(const ScanTarget &, std::int64_t size)> &reasonFor,
            const std::set<std::filesystem::path> &excludedPaths,
            const std::function<bool()> &isCancelled, const FileManager &fileManager,
            const SorrelCore::ScanProgressCallback &progress, const SharedReads *share)
{
    std::vector<SorrelCore::ScanItem> items;
    TargetReports reports(categoryID, progress, targets.size());
    // The target's own facts, read when it is queued: its modification time goes on the item.
    std::vector<std::optional<SorrelPlatform::FileFacts>> facts(targets.size());
    // Sizes an earlier category of the run measured.
    std::vector<std::optional<std::int64_t>> known(targets.size());
    measureInOrder(
        targets.size(),
        [&](std::size_t index) -> std::optional<std::filesystem::path> {
            const auto &location = targets[index].location;
            facts[index] = fileManager.fileFacts(location);
            if (!facts[index] || SorrelCore::ExclusionMatching::isExcluded(location, excludedPaths))
                return std::nullopt;
            if (share != nullptr && facts[index]->isDirectory()) {
                known[index] = share->folderSize(location);
                if (known[index])
                    return std::nullopt;
            }
            return location;
        },
        [&](std::size_t index, std::optional<std::int64_t> size) {
            const auto &target = targets[index];
            if (!size)
                size = known[index];
            const SorrelCore::ScanItem *item = nullptr;
            if (size && *size >= 1) {
                items.push_back(targetItem(target, *size, categoryID, riskLevel,
                                           reasonFor(target, *size), facts[index]->modifiedAt));
                item = &items.back();
            }
            reports.report(target.location.native(), item, index);
        },
        isCancelled, fileManager);
    return items;
}

} // namespace SorrelScanning
