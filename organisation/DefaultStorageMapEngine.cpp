#include "organisation/DefaultStorageMapEngine.h"

#include "core/Errors.h"
#include "core/OrderedParallel.h"
#include "organisation/FolderMeasureBatch.h"
#include "platform/DirectoryWalker.h"
#include "platform/FolderChildren.h"
#include "platform/ParallelWalk.h"

#include <algorithm>
#include <numeric>
#include <optional>

namespace SorrelOrganisation {

namespace {

// Folder measures running at once: enough to overlap the file system's waits, few enough to
// leave the machine responsive.
constexpr unsigned measuringThreads = 4;

// Entries made by one thread at a time.
constexpr std::size_t entriesPerPiece = 4096;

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
    // The children's names side by side and a few facts each: a folder of hundreds of thousands
    // of children is held in a few tens of bytes per child until the entries are made.
    const auto children = SorrelPlatform::FolderChildren::read(folder, /*skipHidden=*/true);
    const std::size_t count = children.size();
    const auto isFolder = [&children](std::size_t index) {
        return children.facts(index).kind == SorrelPlatform::FileKind::directory;
    };
    // Child folders are measured ahead, a few at a time, while the children are examined in
    // order; each measure still has the time limit from its own start.
    std::vector<std::filesystem::path> folders;
    for (std::size_t index = 0; index < count; ++index) {
        if (isFolder(index))
            folders.push_back(folder / children.name(index));
    }
    std::optional<FolderMeasureBatch> measures;
    if (!stop.stop_requested() && !folders.empty())
        measures.emplace(std::move(folders), m_measureFolder, m_folderTimeLimitSeconds,
                         measuringThreads);

    std::vector<std::int64_t> sizes(count);
    for (std::size_t index = 0; index < count; ++index) {
        if (stop.stop_requested())
            throw SorrelCore::ScanCancelledError();
        // A child whose facts could not be read counts as a file of no size.
        sizes[index] = isFolder(index) ? measures->next() : children.facts(index).allocatedSize;
        if (progress) {
            progress({.unitsCompleted = static_cast<std::int64_t>(index) + 1,
                      .totalUnits = static_cast<std::int64_t>(count),
                      .currentItemLabel = std::string(children.name(index))});
        }
    }
    measures.reset();

    // Largest first; equal sizes keep the listing's order.
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&sizes](std::uint32_t a, std::uint32_t b) { return sizes[a] > sizes[b]; });
    // The entries are made in pieces on several threads: their ids are most of the work of a
    // folder of many small children. The entries of a piece share one block of names.
    std::vector<SorrelCore::StorageBreakdownEntry> entries(count);
    const std::size_t pieces = (count + entriesPerPiece - 1) / entriesPerPiece;
    SorrelCore::forEachInParallel(
        pieces, pieces > 1 ? SorrelCore::workerThreads(0) : 1, [&](std::size_t piece) {
            const std::size_t begin = piece * entriesPerPiece;
            const std::size_t end = std::min(count, begin + entriesPerPiece);
            std::size_t nameBytes = 0;
            for (std::size_t rank = begin; rank < end; ++rank)
                nameBytes += children.name(order[rank]).size();
            SorrelCore::StorageBreakdownEntry::Batch batch(folder, nameBytes);
            for (std::size_t rank = begin; rank < end; ++rank) {
                const std::uint32_t index = order[rank];
                entries[rank] = batch.make(SorrelCore::Uuid::generate(), children.name(index),
                                           sizes[index], isFolder(index));
            }
        });
    return entries;
}

std::int64_t DefaultStorageMapEngine::storageDirectorySize(const std::filesystem::path &folder,
                                                           std::stop_token stop)
{
    return SorrelPlatform::folderSizeOnDisk(folder, std::move(stop));
}

} // namespace SorrelOrganisation
