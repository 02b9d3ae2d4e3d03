#include "organisation/DefaultStorageMapEngine.h"

#include "organisation/ChildWalk.h"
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
    std::vector<SorrelCore::StorageBreakdownEntry> entries;
    entries.reserve(children.size());
    examineChildren(children, progress, stop, [&](const SorrelPlatform::DirectoryEntry &child) {
        const bool isDirectory = child.facts.isDirectory();
        const std::int64_t size =
            isDirectory ? measureFolderWithin(m_measureFolder, child.path, m_folderTimeLimitSeconds)
                        : child.facts.allocatedSize;
        entries.push_back({.id = SorrelCore::Uuid::generate(),
                           .name = child.name,
                           .path = child.path,
                           .sizeBytes = size,
                           .isDirectory = isDirectory});
    });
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
