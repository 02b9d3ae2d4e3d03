#include "organisation/DefaultStorageMapEngine.h"

#include "core/Errors.h"
#include "platform/DirectoryWalker.h"

#include <algorithm>

namespace SorrelOrganisation {

DefaultStorageMapEngine::DefaultStorageMapEngine(FolderMeasure measureFolder,
                                                 double folderTimeLimitSeconds)
    : m_measureFolder(std::move(measureFolder)), m_folderTimeLimitSeconds(folderTimeLimitSeconds)
{}

std::vector<SorrelCore::StorageBreakdownEntry>
DefaultStorageMapEngine::breakdown(const std::filesystem::path &folder,
                                   const SorrelCore::OperationProgressCallback &progress,
                                   std::stop_token stop) const
{
    const auto children = SorrelPlatform::listDirectory(folder, /*skipHidden=*/true);
    const auto total = static_cast<std::int64_t>(children.size());
    std::vector<SorrelCore::StorageBreakdownEntry> entries;
    entries.reserve(children.size());
    for (const auto &child : children) {
        if (stop.stop_requested())
            throw SorrelCore::ScanCancelledError();
        const bool isDirectory = child.facts.isDirectory();
        std::int64_t size = child.facts.allocatedSize;
        if (isDirectory) {
            size = measureFolderWithin(m_measureFolder, child.path, m_folderTimeLimitSeconds);
        }
        entries.push_back({.id = SorrelCore::Uuid::generate(),
                           .name = child.name,
                           .path = child.path,
                           .sizeBytes = size,
                           .isDirectory = isDirectory});
        if (progress) {
            progress({.unitsCompleted = static_cast<std::int64_t>(entries.size()),
                      .totalUnits = total,
                      .currentItemLabel = child.name});
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.sizeBytes > b.sizeBytes; });
    return entries;
}

std::int64_t DefaultStorageMapEngine::storageDirectorySize(const std::filesystem::path &folder,
                                                           std::stop_token stop)
{
    return visibleFolderSize(folder, std::move(stop));
}

} // namespace SorrelOrganisation
