#include "scanning/LargeOldFilesCategory.h"

#include "core/DisplayText.h"
#include "core/Errors.h"
#include "core/ExclusionMatching.h"
#include "core/OrderedParallel.h"
#include "scanning/ItemSizing.h"
#include "scanning/OrderedMeasuring.h"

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

namespace {

// The files one part of the walk found, in walk order.
struct Found
{
    std::vector<SorrelCore::ScanItem> items;
    std::vector<std::size_t> examinedBefore; // per item: entries examined up to and with it
    std::size_t examined = 0;                // entries examined in all
    bool cutShort = false;                   // the walk was stopped before its end
};

} // namespace

std::vector<SorrelCore::ScanItem>
LargeOldFilesCategory::scan(const SorrelCore::ScanContext &context,
                            const SorrelCore::ScanProgressCallback &progress) const
{
    const auto roots = context.locations.empty() ? defaultRoots() : context.locations;
    const auto cutOff = SorrelCore::now() - std::chrono::seconds(m_staleAfterDays * 86'400);
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(m_maxItems, 0));

    // Examines one entry of the walk: prunes packages and excluded folders, and adds a regular
    // file that is large or stale to `found`.
    const auto examine = [&](const std::filesystem::path &path, std::string_view name,
                             const SorrelPlatform::FileFacts &facts, Found &found) {
        ++found.examined;
        if (SorrelCore::isPackage(path) ||
            SorrelCore::ExclusionMatching::isExcluded(path, context.excludedPaths))
            return WalkAction::skipChildren;
        if (!facts.isRegular())
            return WalkAction::proceed;
        const std::int64_t size = sizeOnDisk(facts);
        const auto modified = facts.modifiedAt.value_or(SorrelCore::now());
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
        found.items.push_back(SorrelCore::ScanItem{.id = SorrelCore::Uuid::generate(),
                                                   .path = path,
                                                   .displayName = std::string(name),
                                                   .sizeBytes = size,
                                                   .categoryID = id(),
                                                   .riskLevel = riskLevel(),
                                                   .reason = std::move(reason),
                                                   .discoveredAt = SorrelCore::now(),
                                                   .relatedBundleID = std::nullopt,
                                                   .lastModifiedAt = modified,
                                                   .lastOpenedAt = std::nullopt});
        found.examinedBefore.push_back(found.examined);
        return WalkAction::proceed;
    };

    std::vector<SorrelCore::ScanItem> items;
    std::int64_t bytesFound = 0;
    // Takes found files in walk order until the list is full; true when it is. After each
    // file the walk would examine its next entry, asking first whether the scan is cancelled
    // (and only then whether the list is full): so a cancellation seen after a file's report
    // ends the scan when another entry follows it. `laterEntry` says whether one follows
    // after the last entry of this part of the walk; it is asked only once the list is full,
    // since the next part's first entry makes that check otherwise.
    const auto take = [&](Found &found, const std::function<bool()> &laterEntry) {
        for (std::size_t i = 0; i < found.items.size(); ++i) {
            if (items.size() >= limit)
                break;
            bytesFound += found.items[i].sizeBytes;
            items.push_back(std::move(found.items[i]));
            if (progress) {
                const auto &added = items.back();
                progress(
                    SorrelCore::ScanProgress{.categoryID = added.categoryID,
                                             .itemsFound = static_cast<std::int64_t>(items.size()),
                                             .bytesFound = bytesFound,
                                             .currentPath = added.path.native(),
                                             .totalUnits = std::nullopt,
                                             .unitsExamined = 0});
            }
            const bool followed = found.examinedBefore[i] < found.examined;
            if (items.size() >= limit) {
                if (context.cancelled() && (followed || laterEntry()))
                    throw SorrelCore::ScanCancelledError();
                return true;
            }
            if (followed && context.cancelled())
                throw SorrelCore::ScanCancelledError();
        }
        return items.size() >= limit;
    };
    const auto checkCancelled = [&context] {
        if (context.cancelled())
            throw SorrelCore::ScanCancelledError();
    };
    // Whether the walk of any of the folders from `first` on would examine an entry.
    const auto anyEntryIn = [this](const std::vector<std::filesystem::path> &folders,
                                   std::size_t first) {
        bool found = false;
        for (std::size_t index = first; index < folders.size() && !found; ++index)
            m_fileManager.walkDirectory(
                folders[index], SorrelPlatform::WalkOptions{.skipHidden = true, .maxDepth = 1},
                [&found](const WalkEntry &) {
                    found = true;
                    return WalkAction::stop;
                },
                std::stop_token{});
        return found;
    };

    for (const auto &root : roots) {
        if (items.size() >= limit)
            break;
        if (!m_fileManager.fileFacts(root))
            continue;

        // The walk visits a folder's entries (by name) before it enters its sub-folders one
        // after another. The root's own entries are examined here; the sub-folders' trees are
        // walked by workers a few folders ahead and taken in that same order, so the result
        // and the cut at maxItems are those of one walk.
        std::vector<std::filesystem::path> folders;
        const auto entries = m_fileManager.listDirectory(root, true);
        for (std::size_t index = 0; index < entries.size() && items.size() < limit; ++index) {
            checkCancelled();
            const auto &entry = entries[index];
            const auto path = root / entry.name;
            Found found;
            if (examine(path, entry.name, entry.facts, found) == WalkAction::proceed &&
                entry.facts.isDirectory())
                folders.push_back(path);
            take(found, [&] { return index + 1 < entries.size() || anyEntryIn(folders, 0); });
        }
        if (items.size() >= limit)
            break;

        const unsigned threads =
            folders.size() > 1 ? SorrelCore::workerThreads(m_fileManager.measuringThreads) : 1;
        SorrelCore::OrderedParallel<Found> queue(threads);
        const std::size_t window = queue.runsInline() ? 1 : 2 * static_cast<std::size_t>(threads);
        std::size_t queued = 0;
        for (std::size_t index = 0; index < folders.size(); ++index) {
            while (queued < folders.size() && queued < index + window) {
                const std::size_t room = limit - items.size();
                queue.push([&, folder = folders[queued], room](std::stop_token stop) {
                    const auto stopped = stopQuery(std::move(stop), context.isCancelled);
                    Found found;
                    m_fileManager.walkDirectory(
                        folder, SorrelPlatform::WalkOptions{.skipHidden = true, .sorted = true},
                        [&](const WalkEntry &entry) {
                            if (stopped()) {
                                found.cutShort = true;
                                return WalkAction::stop;
                            }
                            if (found.items.size() >= room) {
                                ++found.examined; // the entry at which the walk ends
                                return WalkAction::stop;
                            }
                            return examine(entry.path, entry.name, entry.facts, found);
                        },
                        std::stop_token{});
                    return found;
                });
                ++queued;
            }
            Found found = queue.take();
            // The check the walk makes at this folder's first entry.
            if (found.cutShort || (found.examined > 0 && context.cancelled()))
                throw SorrelCore::ScanCancelledError();
            if (take(found, [&] { return anyEntryIn(folders, index + 1); }))
                break;
        }
    }
    return items;
}

} // namespace SorrelScanning
