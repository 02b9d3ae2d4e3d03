#include "scanning/TopLevelCategory.h"

#include "scanning/ItemSizing.h"

namespace SorrelScanning {

using SorrelCore::CleanupRiskLevel;

TopLevelCategory::TopLevelCategory(FileManager fileManager, std::string id, std::string displayName,
                                   CleanupRiskLevel riskLevel, std::string baseReason,
                                   std::vector<std::filesystem::path> relativeRoots)
    : m_fileManager(std::move(fileManager)), m_id(std::move(id)),
      m_displayName(std::move(displayName)), m_riskLevel(riskLevel),
      m_baseReason(std::move(baseReason)), m_relativeRoots(std::move(relativeRoots))
{}

std::vector<std::filesystem::path> TopLevelCategory::defaultRoots() const
{
    const auto home = m_fileManager.homeDirectory();
    std::vector<std::filesystem::path> roots;
    for (const auto &relative : m_relativeRoots)
        roots.push_back(home / relative);
    return roots;
}

std::vector<SorrelCore::ScanItem>
TopLevelCategory::scan(const SorrelCore::ScanContext &context,
                       const SorrelCore::ScanProgressCallback &progress) const
{
    const auto roots = context.locations.empty() ? defaultRoots() : context.locations;
    if (SharedReads *share = SharedReads::of(context))
        return scanTopLevelChildren(roots, m_id, m_riskLevel, m_baseReason, context.excludedPaths,
                                    context.isCancelled, m_fileManager, progress, *share);
    return scanTopLevelChildren(roots, m_id, m_riskLevel, m_baseReason, context.excludedPaths,
                                context.isCancelled, m_fileManager, progress);
}

SystemJunkCategory::SystemJunkCategory(FileManager fileManager)
    : TopLevelCategory(std::move(fileManager), "system-junk", "System Junk", CleanupRiskLevel::safe,
                       "Cache/log data, usually safe to remove", {"Library/Caches", "Library/Logs"})
{}

TrashBinCategory::TrashBinCategory(FileManager fileManager)
    : TopLevelCategory(std::move(fileManager), "trash-bin", "Trash / Bin", CleanupRiskLevel::safe,
                       "Already in Trash", {".Trash"})
{}

DownloadsCategory::DownloadsCategory(FileManager fileManager)
    : TopLevelCategory(std::move(fileManager), "downloads", "Downloads", CleanupRiskLevel::review,
                       "In Downloads — review before removing", {"Downloads"})
{}

} // namespace SorrelScanning
