#include "scanning/RootSurvey.h"

#include "core/ExclusionMatching.h"
#include "platform/HardLinkTally.h"
#include "platform/ParallelWalk.h"
#include "scanning/ItemSizing.h"

#include <atomic>
#include <unordered_map>

namespace SorrelScanning {

using SorrelPlatform::WalkAction;
using SorrelPlatform::WalkEntry;

namespace {

// The folder tags of the walk: the id of the root's entry whose tree holds the folder, and this
// bit for a folder inside a package or an excluded folder, which Large & Old Files never enters.
constexpr std::uint32_t prunedBit = 0x8000'0000u;

// What one piece of a folder of the walk gives.
struct Piece
{
    bool cutShort = false;
    bool ofRoot = false;
    // Of a piece of the root: its entries and their names, and the ids given to those the walk
    // enters (0 for the others).
    std::vector<RootEntry> entries;
    std::string names;
    std::vector<std::uint32_t> ids;
    // Of a piece further down: the root's entry it lies under, and its files' sizes (those of
    // files with several names apart).
    std::uint32_t owner = 0;
    std::int64_t sum = 0;
    SorrelPlatform::HardLinkTally linked;
    SurveyedPiece largeOld;
};

} // namespace

RootSurvey surveyRoot(const std::filesystem::path &root,
                      const std::set<std::filesystem::path> &excludedPaths,
                      const std::function<bool()> &isCancelled, const FileManager &fileManager,
                      const std::optional<LargeOldPlan> &largeOldPlan)
{
    RootSurvey survey;
    const SorrelCore::Timestamp surveyedAt = SorrelCore::now();
    const auto staleAge =
        std::chrono::seconds(largeOldPlan ? largeOldPlan->staleAfterDays * 86'400 : 0);
    // A file modified before `mayBeStale` may count as stale when Large & Old Files runs (within
    // the survey's window); one modified before `isStale` counts as stale for sure.
    const SorrelCore::Timestamp mayBeStale = surveyedAt - staleAge + LargeOldSurvey::surveyWindow;
    const SorrelCore::Timestamp isStale = surveyedAt - staleAge - LargeOldSurvey::surveyWindow;
    if (largeOldPlan)
        survey.largeOld = LargeOldSurvey{.root = root, .surveyedAt = surveyedAt, .pieces = {}};

    // Notes an entry that Large & Old Files examines: a regular file that may be reported is a
    // candidate.
    const auto noteForLargeOld = [&](const WalkEntry &entry, bool prunedThere, Piece &piece) {
        const auto position = static_cast<std::uint32_t>(piece.largeOld.examined++);
        if (prunedThere || !entry.facts.isRegular())
            return;
        const std::int64_t size = sizeOnDisk(entry.facts);
        const auto &modified = entry.facts.modifiedAt;
        if (size < largeOldPlan->minimumSizeBytes && !(modified && *modified < mayBeStale))
            return;
        SurveyedPiece &noted = piece.largeOld;
        if (noted.candidates.empty())
            noted.folder.assign(
                entry.pathText.substr(0, entry.pathText.size() - entry.name.size()));
        noted.candidates.push_back({.position = position,
                                    .nameOffset = static_cast<std::uint32_t>(noted.names.size()),
                                    .nameLength = static_cast<std::uint32_t>(entry.name.size()),
                                    .size = size,
                                    .modifiedAt = modified});
        noted.names.append(entry.name);
    };
    const auto isExcluded = [&excludedPaths](const WalkEntry &entry) {
        return !excludedPaths.empty() &&
               SorrelCore::ExclusionMatching::isExcluded(entry.path(), excludedPaths);
    };

    std::atomic<std::uint32_t> lastId = 0;
    const std::function<WalkAction(const WalkEntry &, Piece &)> examine =
        [&](const WalkEntry &entry, Piece &piece) {
            if (isCancelled && isCancelled()) {
                piece.cutShort = true;
                return WalkAction::stop;
            }
            const bool isFolder = entry.facts.isDirectory();
            if (entry.depth == 1) {
                piece.ofRoot = true;
                const bool excluded = isExcluded(entry);
                const bool package = SorrelCore::isPackageName(entry.name);
                piece.entries.push_back(
                    {.nameOffset = static_cast<std::uint32_t>(piece.names.size()),
                     .nameLength = static_cast<std::uint32_t>(entry.name.size()),
                     .kind = entry.facts.kind,
                     .modifiedAt = entry.facts.modifiedAt,
                     .excluded = excluded,
                     .size = isFolder || excluded ? 0 : spaceFreedBy(entry.facts)});
                piece.names.append(entry.name);
                if (largeOldPlan)
                    noteForLargeOld(entry, package || excluded, piece);
                if (excluded || !isFolder) {
                    piece.ids.push_back(0);
                    return excluded ? WalkAction::skipChildren : WalkAction::proceed;
                }
                const std::uint32_t id = ++lastId;
                piece.ids.push_back(id);
                entry.tagFolder(package ? id | prunedBit : id);
                return WalkAction::proceed;
            }
            piece.owner = entry.folderTag & ~prunedBit;
            if (SorrelPlatform::isOneOfSeveralNames(entry.facts))
                piece.linked.add(entry.facts);
            else if (!isFolder)
                piece.sum += sizeOnDisk(entry.facts);
            if (largeOldPlan && (entry.folderTag & prunedBit) == 0) {
                const bool prunedThere = SorrelCore::isPackageName(entry.name) || isExcluded(entry);
                noteForLargeOld(entry, prunedThere, piece);
                if (prunedThere && isFolder)
                    entry.tagFolder(entry.folderTag | prunedBit);
            }
            return WalkAction::proceed;
        };

    // Where each entered entry of the root lies in survey.entries, by its id.
    std::vector<std::size_t> indexOfId;
    // The files of several names met under each entered entry of the root, by its id.
    std::unordered_map<std::uint32_t, SorrelPlatform::HardLinkTally> linkedOfId;
    // Candidates sure to be reported so far, and whether Large & Old Files needs no more.
    std::int64_t sure = 0;
    bool largeOldDone = false;
    const std::function<bool(Piece &)> take = [&](Piece &piece) {
        survey.listed = true;
        if (piece.cutShort) {
            survey.cutShort = true;
            return false;
        }
        if (piece.ofRoot) {
            const auto namesBefore = static_cast<std::uint32_t>(survey.names.size());
            survey.names.append(piece.names);
            for (std::size_t i = 0; i < piece.entries.size(); ++i) {
                if (piece.ids[i] != 0) {
                    if (indexOfId.size() <= piece.ids[i])
                        indexOfId.resize(piece.ids[i] + 1);
                    indexOfId[piece.ids[i]] = survey.entries.size();
                }
                survey.entries.push_back(piece.entries[i]);
                survey.entries.back().nameOffset += namesBefore;
            }
        } else if (piece.owner < indexOfId.size()) {
            survey.entries[indexOfId[piece.owner]].size += piece.sum;
            if (!piece.linked.empty())
                linkedOfId[piece.owner].merge(piece.linked);
        }
        if (!largeOldPlan || largeOldDone || piece.largeOld.examined == 0)
            return true;
        // Past the candidates sure to fill Large & Old Files' list, it needs only to know
        // whether another entry follows: the next piece with an examined entry tells.
        if (sure >= largeOldPlan->maxItems) {
            piece.largeOld.candidates.clear();
            largeOldDone = true;
        }
        auto &candidates = piece.largeOld.candidates;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (sure >= largeOldPlan->maxItems) {
                candidates.resize(i);
                break;
            }
            const auto &modified = candidates[i].modifiedAt;
            if (candidates[i].size >= largeOldPlan->minimumSizeBytes ||
                (modified && *modified < isStale))
                ++sure;
        }
        survey.largeOld->pieces.push_back(std::move(piece.largeOld));
        return true;
    };

    SorrelPlatform::walkInOrder<Piece>(
        root,
        SorrelPlatform::ParallelWalkOptions{
            .walk = {.skipHidden = true, .sorted = true, .maxDepth = -1, .followRootLink = true},
            .threads = fileManager.measuringThreads},
        examine, take);
    for (const auto &[id, linked] : linkedOfId)
        survey.entries[indexOfId[id]].size += linked.spaceFreed();
    return survey;
}

} // namespace SorrelScanning
