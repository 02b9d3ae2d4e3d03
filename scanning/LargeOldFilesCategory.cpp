#include "scanning/LargeOldFilesCategory.h"

#include "core/DisplayText.h"
#include "core/Errors.h"
#include "core/ExclusionMatching.h"
#include "scanning/ItemSizing.h"

namespace SorrelScanning {

using SorrelPlatform::WalkAction;
using SorrelPlatform::WalkEntry;

LargeOldFilesCategory::LargeOldFilesCategory(FileManager fileManager, std::int64_t minimumSizeBytes,
                                             std::int64_t staleAfterDays, std::int64_t maxItems)
    : m_fileManager(std::move(fileManager)), m_minimumSizeBytes(minimumSizeBytes),
      m_staleAfterDays(staleAfterDays), m_maxItems(maxItems)
{}

std::vector<std::filesystem::path> LargeOldFilesCategory::defaultRoots() const
{
    const auto home = m_fileManager.homeDirectory();
    return {home / "Downloads", home / "Documents", home / "Desktop", home / "Movies",
            home / "Pictures"};
}

std::vector<SorrelCore::ScanItem>
LargeOldFilesCategory::scan(const SorrelCore::ScanContext &context,
                            const SorrelCore::ScanProgressCallback &progress) const
{
    const auto roots = context.locations.empty() ? defaultRoots() : context.locations;
    const auto scanTime = SorrelCore::now();
    const auto cutOff = scanTime - std::chrono::seconds(m_staleAfterDays * 86'400);
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(m_maxItems, 0));

    std::vector<SorrelCore::ScanItem> items;
    std::int64_t bytesFound = 0;
    bool cancelled = false;
    const auto visit = [&](const WalkEntry &entry) {
        if (context.cancelled()) {
            cancelled = true;
            return WalkAction::stop;
        }
        if (items.size() >= limit)
            return WalkAction::stop;
        if (SorrelCore::isPackage(entry.path) ||
            SorrelCore::ExclusionMatching::isExcluded(entry.path, context.excludedPaths))
            return WalkAction::skipChildren;
        if (!entry.facts.isRegular())
            return WalkAction::proceed;

        const std::int64_t size = sizeOnDisk(entry.facts);
        const auto modified = entry.facts.modifiedAt.value_or(SorrelCore::now());
        const bool stale = modified < cutOff;
        const bool large = size >= m_minimumSizeBytes;
        if (!large && !stale)
            return WalkAction::proceed;

        std::string reason;
        if (!large)
            reason = "Not modified since " + SorrelCore::abbreviatedDateText(modified);
        else if (stale)
            reason = "Large (" + SorrelCore::byteCountText(size) + ") and not modified since " +
                     SorrelCore::abbreviatedDateText(modified);
        else
            reason = "Large file (" + SorrelCore::byteCountText(size) + ")";
        items.push_back(SorrelCore::ScanItem{.id = SorrelCore::Uuid::generate(),
                                             .path = entry.path,
                                             .displayName = std::string(entry.name),
                                             .sizeBytes = size,
                                             .categoryID = id(),
                                             .riskLevel = riskLevel(),
                                             .reason = std::move(reason),
                                             .discoveredAt = SorrelCore::now(),
                                             .relatedBundleID = std::nullopt,
                                             .lastModifiedAt = modified,
                                             .lastOpenedAt = std::nullopt});
        bytesFound += size;
        if (progress) {
            progress(SorrelCore::ScanProgress{.categoryID = id(),
                                              .itemsFound = static_cast<std::int64_t>(items.size()),
                                              .bytesFound = bytesFound,
                                              .currentPath = entry.path.native(),
                                              .totalUnits = std::nullopt,
                                              .unitsExamined = 0});
        }
        return WalkAction::proceed;
    };

    for (const auto &root : roots) {
        if (items.size() >= limit)
            break;
        if (!m_fileManager.fileFacts(root))
            continue;
        // Sorted, so that which files make the cut at maxItems does not depend on the order
        // the file system happens to list them in.
        m_fileManager.walkDirectory(walkableRoot(root, m_fileManager),
                                    SorrelPlatform::WalkOptions{.skipHidden = true, .sorted = true},
                                    visit, std::stop_token{});
        if (cancelled)
            throw SorrelCore::ScanCancelledError();
    }
    return items;
}

} // namespace SorrelScanning
