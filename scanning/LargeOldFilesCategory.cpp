#include "scanning/LargeOldFilesCategory.h"

#include <atomic>

#include "core/DisplayText.h"
#include "core/Errors.h"
#include "core/ExclusionMatching.h"
#include "platform/ParallelWalk.h"
#include "scanning/ItemSizing.h"
#include "scanning/SharedReads.h"

namespace SorrelScanning {

using SorrelPlatform::WalkAction;
using SorrelPlatform::WalkEntry;

LargeOldFilesCategory::LargeOldFilesCategory(FileManager fileManager, std::int64_t minimumSizeBytes,
                                             std::int64_t staleAfterDays, std::int64_t maxItems,
                                             SorrelCore::DateFormatter dateText)
    : m_fileManager(std::move(fileManager)), m_minimumSizeBytes(minimumSizeBytes),
      m_staleAfterDays(staleAfterDays), m_maxItems(maxItems), m_dateText(std::move(dateText))
{}

std::vector<std::filesystem::path> LargeOldFilesCategory::defaultRoots() const
{
    const auto home = m_fileManager.homeDirectory();
    return {home / "Downloads", home / "Documents", home / "Desktop", home / "Movies",
            home / "Pictures"};
}

namespace {

// The files one folder of the walk holds, in walk order.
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

    // Adds a regular file that is large or stale to `found`, its path made by `pathOf` only then.
    const auto consider = [&](std::int64_t size,
                              const std::optional<SorrelCore::Timestamp> &modifiedAt,
                              std::string_view name, const auto &pathOf, Found &found) {
        const auto modified = modifiedAt.value_or(SorrelCore::now());
        const bool stale = modified < cutOff;
        const bool large = size >= m_minimumSizeBytes;
        if (!large && !stale)
            return;
        std::string reason;
        if (!large)
            reason = "Not modified since " + m_dateText(modified);
        else if (stale)
            reason = "Large (" + SorrelCore::byteCountText(size) + ") and not modified since " +
                     m_dateText(modified);
        else
            reason = "Large file (" + SorrelCore::byteCountText(size) + ")";
        found.items.push_back(SorrelCore::ScanItem{.id = SorrelCore::Uuid::generate(),
                                                   .path = pathOf(),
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
    };
    // Examines one entry of the walk: prunes packages and excluded folders, and considers a
    // regular file. The entry's path is made only for an excluded folder's test and for an item.
    const auto examine = [&](const WalkEntry &entry, Found &found) {
        ++found.examined;
        if (SorrelCore::isPackageName(entry.name) ||
            (!context.excludedPaths.empty() &&
             SorrelCore::ExclusionMatching::isExcluded(entry.path(), context.excludedPaths)))
            return WalkAction::skipChildren;
        if (entry.facts.isRegular())
            consider(
                sizeOnDisk(entry.facts), entry.facts.modifiedAt, entry.name,
                [&entry] { return entry.path(); }, found);
        return WalkAction::proceed;
    };

    std::vector<SorrelCore::ScanItem> items;
    std::int64_t bytesFound = 0;
    // Set once the list is full: the walk then goes on only to learn whether another entry
    // follows the one that filled it, since it asks whether the scan is cancelled there.
    std::atomic<bool> full = false;
    // Takes one folder's files in walk order until the list is full. After each file the walk
    // would examine its next entry, asking first whether the scan is cancelled (and only then
    // whether the list is full): so a cancellation seen after a file's report ends the scan
    // when another entry follows it, in this folder or a later one.
    const std::function<bool(Found &)> take = [&](Found &found) {
        if (found.cutShort)
            throw SorrelCore::ScanCancelledError();
        // The check the walk makes at this folder's first entry.
        if (found.examined > 0 && context.cancelled())
            throw SorrelCore::ScanCancelledError();
        if (full)
            return found.examined == 0;
        for (std::size_t i = 0; i < found.items.size(); ++i) {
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
            if (followed && context.cancelled())
                throw SorrelCore::ScanCancelledError();
            if (items.size() >= limit) {
                full = true;
                return !followed;
            }
        }
        return true;
    };
    // Runs on the walk's threads, for the entries of one folder in order.
    const std::function<WalkAction(const WalkEntry &, Found &)> examineEntry =
        [&](const WalkEntry &entry, Found &found) {
            if (context.cancelled()) {
                found.cutShort = true;
                return WalkAction::stop;
            }
            if (full) {
                ++found.examined; // the entry at which the walk ends
                return WalkAction::stop;
            }
            return examine(entry, found);
        };

    // Each root is walked by several threads at once, one folder each, and the folders' files
    // are taken in the order of one walk, so that the result, the cut at maxItems and the
    // progress reports are those of a walk on one thread.
    const SorrelPlatform::ParallelWalkOptions options{
        .walk = {.skipHidden = true, .sorted = true, .maxDepth = -1, .followRootLink = true},
        .threads = m_fileManager.measuringThreads};
    // A folder that an earlier category of the run walked is not walked again: its survey holds
    // the number of entries this walk would examine in each piece and the files among them that
    // it may report, so its pieces are examined again from that, entry by entry.
    const auto replay = [&](const SurveyedPiece &piece) {
        Found found;
        std::size_t next = 0;
        for (std::size_t position = 0; position < piece.examined; ++position) {
            if (context.cancelled()) {
                found.cutShort = true;
                break;
            }
            if (full) {
                ++found.examined;
                break;
            }
            ++found.examined;
            if (next < piece.candidates.size() && piece.candidates[next].position == position) {
                const auto &candidate = piece.candidates[next++];
                const std::string_view name = piece.name(candidate);
                consider(
                    candidate.size, candidate.modifiedAt, name,
                    [&] { return std::filesystem::path(piece.folder + std::string(name)); }, found);
            }
        }
        return take(found);
    };
    SharedReads *share = SharedReads::of(context);
    if (share != nullptr)
        share->largeOldStarted();
    for (const auto &root : roots) {
        if (items.size() >= limit)
            break;
        if (!m_fileManager.fileFacts(root))
            continue;
        if (share != nullptr) {
            if (const auto survey = share->takeLargeOldSurvey(root)) {
                for (const SurveyedPiece &piece : survey->pieces) {
                    if (!replay(piece))
                        break;
                }
                continue;
            }
        }
        SorrelPlatform::walkInOrder<Found>(root, options, examineEntry, take);
    }
    return items;
}

} // namespace SorrelScanning
