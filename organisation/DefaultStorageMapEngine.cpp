#include "organisation/DefaultStorageMapEngine.h"

#include "organisation/ChildWalk.h"
#include "organisation/FolderMeasureBatch.h"
#include "platform/DirectoryWalker.h"

#include <algorithm>
#include <optional>

namespace SorrelOrganisation {

namespace {

// Folder measures running at once: enough to overlap the file system's waits, few enough to
// leave the machine responsive.
constexpr unsigned measuringThreads = 4;

} // namespace

DefaultStorageMapEngine::DefaultStorageMapEngine(FolderMeasure measureFolder,
                                                 double folderTimeLimitSeconds)
    : m_measureFolder(std::move(measureFolder)), m_folderTimeLimitSeconds(folderTimeLimitSeconds)
{}

std::vector<SorrelCore::StorageBreakdownEntry>
DefaultStorageMapEngine::breakdown(const std::filesystem::path &folder,
                                   const SorrelCore::OperationProgressCallback &progress,
                                   std::stop_token stop) const
{
    const auto children = listVisibleChildren(folder);
    // Child folders are measured ahead, a few at a time, while the children are examined in
    // order; each measure still has the time limit from its own start.
    std::vector<std::filesystem::path> folders;
    for (const auto &child : children) {
        if (child.facts.isDirectory())
            folders.push_back(child.path);
    }
    std::optional<FolderMeasureBatch> measures;
    if (!stop.stop_requested() && !folders.empty())
        measures.emplace(std::move(folders), m_measureFolder, m_folderTimeLimitSeconds,
                         measuringThreads);

    std::vector<SorrelCore::StorageBreakdownEntry> entries;
    entries.reserve(children.size());
    examineChildren(children, progress, stop, [&](const SorrelPlatform::DirectoryEntry &child) {
        const bool isDirectory = child.facts.isDirectory();
        const std::int64_t size = isDirectory ? measures->next() : child.facts.allocatedSize;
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
    return SorrelPlatform::folderSizeOnDisk(folder, std::move(stop));
}

} // namespace SorrelOrganisation
