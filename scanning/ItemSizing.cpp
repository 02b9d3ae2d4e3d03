#include "scanning/ItemSizing.h"

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include "core/DisplayText.h"
#include "core/Errors.h"
#include "core/ExclusionMatching.h"
#include "core/OrderedParallel.h"
#include "platform/AllocatorTuning.h"
#include "platform/HardLinkTally.h"
#include "platform/ParallelWalk.h"
#include "scanning/RootSurvey.h"
#include "scanning/TargetScan.h"

namespace SorrelScanning {

using SorrelPlatform::WalkAction;
using SorrelPlatform::WalkEntry;

std::int64_t sizeOnDisk(const SorrelPlatform::FileFacts &facts)
{
    return facts.allocatedSize;
}

std::int64_t spaceFreedBy(const SorrelPlatform::FileFacts &facts)
{
    return SorrelPlatform::isOneOfSeveralNames(facts) ? 0 : sizeOnDisk(facts);
}

std::int64_t itemSize(const std::filesystem::path &path, const FileManager &fileManager,
                      const std::function<bool()> &isCancelled)
{
    const auto facts = fileManager.fileFacts(path);
    if (!facts)
        return 0;
    if (!facts->isDirectory())
        return spaceFreedBy(*facts);

    struct Sum
    {
        std::int64_t bytes = 0;
        SorrelPlatform::HardLinkTally linked;
    };
    // Folders are read on several threads; the query is asked at every entry, on any of them.
    std::int64_t total = 0;
    SorrelPlatform::HardLinkTally linked;
    std::atomic<bool> cancelled = false;
    SorrelPlatform::walkInAnyOrder<Sum>(
        path,
        SorrelPlatform::ParallelWalkOptions{.walk = {.skipHidden = true},
                                            .threads = fileManager.measuringThreads},
        [&](const WalkEntry &entry, Sum &sum) {
            if (isCancelled && isCancelled()) {
                cancelled = true;
                return WalkAction::stop;
            }
            if (SorrelPlatform::isOneOfSeveralNames(entry.facts))
                sum.linked.add(entry.facts);
            else if (!entry.facts.isDirectory())
                sum.bytes += sizeOnDisk(entry.facts);
            return WalkAction::proceed;
        },
        [&](Sum &sum) {
            total += sum.bytes;
            if (!sum.linked.empty())
                linked.merge(sum.linked);
            return true;
        });
    if (cancelled)
        throw SorrelCore::ScanCancelledError();
    return total + linked.spaceFreed();
}

std::string lastComponent(const std::filesystem::path &path)
{
    std::string_view text = path.native();
    while (text.size() > 1 && text.back() == '/')
        text.remove_suffix(1);
    const auto slash = text.rfind('/');
    return std::string(
        slash == std::string_view::npos || text.size() == 1 ? text : text.substr(slash + 1));
}

std::vector<SorrelCore::ScanItem>
scanTopLevelChildren(const std::vector<std::filesystem::path> &roots, const std::string &categoryID,
                     SorrelCore::CleanupRiskLevel riskLevel, const std::string &baseReason,
                     const std::set<std::filesystem::path> &excludedPaths,
                     const std::function<bool()> &isCancelled, const FileManager &fileManager,
                     const SorrelCore::ScanProgressCallback &progress)
{
    std::vector<ScanTarget> entries;
    for (const auto &root : roots) {
        if (isCancelled && isCancelled())
            throw SorrelCore::ScanCancelledError();
        if (!fileManager.fileFacts(root))
            continue;
        // Named below the root as given, whatever form the listing used.
        for (const auto &entry : fileManager.listDirectory(root, true))
            entries.push_back({root / entry.name, entry.name});
    }
    return scanTargets(
        entries, categoryID, riskLevel,
        [&baseReason](const ScanTarget &, std::int64_t size) {
            return baseReason + " — " + SorrelCore::byteCountText(size);
        },
        excludedPaths, isCancelled, fileManager, progress);
}

namespace {

constexpr std::size_t noItem = static_cast<std::size_t>(-1);

// Items made by one thread at a time.
constexpr std::size_t itemsPerPiece = 2048;

// Room left after a huge folder's items for those of the run's other categories, which the run
// then adds without moving these (untouched room costs no memory).
constexpr std::size_t roomForOtherItems = 4096;

// The text of `root / name`, made in one piece: the path parses it once.
void writeChildPath(std::string &text, const std::filesystem::path &root, std::string_view name)
{
    text.clear();
    text.reserve(root.native().size() + 1 + name.size());
    text.append(root.native());
    if (!text.empty() && text.back() != '/')
        text.push_back('/');
    text.append(name);
}

} // namespace

std::vector<SorrelCore::ScanItem>
scanTopLevelChildren(const std::vector<std::filesystem::path> &roots, const std::string &categoryID,
                     SorrelCore::CleanupRiskLevel riskLevel, const std::string &baseReason,
                     const std::set<std::filesystem::path> &excludedPaths,
                     const std::function<bool()> &isCancelled, const FileManager &fileManager,
                     const SorrelCore::ScanProgressCallback &progress, SharedReads &share)
{
    namespace fs = std::filesystem;
    // The roots' surveys, and their entries one after another.
    std::vector<std::pair<const fs::path *, RootSurvey>> surveys;
    struct Listed
    {
        const fs::path *root;
        const RootSurvey *survey;
        const RootEntry *entry;
    };
    for (const auto &root : roots) {
        if (isCancelled && isCancelled())
            throw SorrelCore::ScanCancelledError();
        if (!fileManager.fileFacts(root))
            continue;
        RootSurvey survey =
            surveyRoot(root, excludedPaths, isCancelled, fileManager, share.largeOldPlanFor(root));
        if (survey.cutShort)
            throw SorrelCore::ScanCancelledError();
        if (survey.largeOld)
            share.keepLargeOldSurvey(std::move(*survey.largeOld));
        surveys.emplace_back(&root, std::move(survey));
    }
    std::vector<Listed> entries;
    for (const auto &[root, survey] : surveys) {
        for (const RootEntry &entry : survey.entries)
            entries.push_back({root, &survey, &entry});
    }
    // Which entries become items, in order.
    std::vector<std::size_t> itemOf(entries.size(), noItem);
    std::size_t itemCount = 0;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const RootEntry &entry = *entries[index].entry;
        if (entry.size >= 1 && !entry.excluded)
            itemOf[index] = itemCount++;
        if (entry.kind == SorrelPlatform::FileKind::directory && !entry.excluded)
            share.keepFolderSize(*entries[index].root / entries[index].survey->name(entry),
                                 entry.size);
    }
    // The items, made a piece at a time on several threads: in a folder of many entries their
    // paths, reasons and ids are most of the work. Meanwhile this thread gives the reports, which
    // need only the entries.
    std::vector<std::size_t> toMake;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (itemOf[index] != noItem)
            toMake.push_back(index);
    }
    const std::size_t pieces = (toMake.size() + itemsPerPiece - 1) / itemsPerPiece;
    const unsigned threads =
        pieces > 1 ? SorrelCore::workerThreads(fileManager.measuringThreads) : 1;
    std::vector<SorrelCore::ScanItem> items;
    if (pieces > 1) {
        items.reserve(toMake.size() + roomForOtherItems);
        SorrelPlatform::touchPagesInParallel(items.data(),
                                             toMake.size() * sizeof(SorrelCore::ScanItem), threads);
    }
    items.resize(toMake.size());
    std::atomic<bool> abandoned = false;
    const auto makeItems = [&] {
        SorrelCore::forEachInParallel(pieces, threads, [&](std::size_t piece) {
            if (abandoned)
                return;
            const std::size_t end = std::min(toMake.size(), (piece + 1) * itemsPerPiece);
            // Items of one size have one reason.
            std::int64_t reasonSize = -1;
            std::string reason;
            for (std::size_t at = piece * itemsPerPiece; at < end; ++at) {
                const Listed &listed = entries[toMake[at]];
                const std::string_view name = listed.survey->name(*listed.entry);
                if (listed.entry->size != reasonSize) {
                    reasonSize = listed.entry->size;
                    reason = baseReason + " — " + SorrelCore::byteCountText(reasonSize);
                }
                std::string location;
                writeChildPath(location, *listed.root, name);
                items[at] = targetItem(
                    {std::filesystem::path(std::move(location)), std::string(name)},
                    listed.entry->size, categoryID, riskLevel, reason, listed.entry->modifiedAt);
            }
        });
    };
    const auto giveReports = [&] {
        TargetReports reports(categoryID, progress, entries.size());
        std::string pathText;
        for (std::size_t index = 0; index < entries.size(); ++index) {
            if (isCancelled && isCancelled())
                throw SorrelCore::ScanCancelledError();
            writeChildPath(pathText, *entries[index].root,
                           entries[index].survey->name(*entries[index].entry));
            reports.report(pathText,
                           itemOf[index] != noItem ? std::optional(entries[index].entry->size)
                                                   : std::nullopt,
                           index);
        }
    };
    std::exception_ptr makingFailed;
    std::jthread maker;
    if (pieces > 1) {
        try {
            maker = std::jthread([&] {
                try {
                    makeItems();
                } catch (...) {
                    makingFailed = std::current_exception();
                }
            });
        } catch (const std::system_error &) {
            // No thread to spare: the items first, then the reports.
        }
    }
    if (!maker.joinable())
        makeItems();
    try {
        giveReports();
    } catch (...) {
        abandoned = true;
        throw; // the maker is joined as it goes
    }
    if (maker.joinable())
        maker.join();
    if (makingFailed)
        std::rethrow_exception(makingFailed);
    return items;
}

} // namespace SorrelScanning
