// The quarantine of one request of items: each durable step taken for every item of a round
// before the next step begins, so that its flushes are paid once per round, not once per item.
#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"

#include "SorrelApp/cleanup/FailureReason.h"

#include "SorrelApp/cleanup/QuarantineChecksum.h"
#include "SorrelApp/cleanup/QuarantineDescription.h"
#include "SorrelApp/cleanup/QuarantineEngineError.h"
#include "SorrelApp/cleanup/QuarantineJournal.h"
#include "SorrelApp/cleanup/QuarantinePlaces.h"
#include "core/Json.h"
#include "core/OrderedParallel.h"
#include "platform/FileMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace SorrelApp {

using SorrelCore::QuarantineItem;
using SorrelCore::QuarantineResult;
using SorrelCore::ScanItem;
using SorrelCore::Uuid;
using SorrelPlatform::EntryAt;

namespace {

using Case = QuarantineEngineError::Case;

// The most items of a request in one round, and the most folders a round holds open (each item
// holds its source's folder open, items of one folder share it): well below the usual limit of
// 1,024 open descriptors, while a round's flushes serve as many items as they can.
constexpr std::size_t itemsPerRound = 5000;
constexpr std::size_t foldersPerRound = 384;
// The items judged side by side, each with its folder open until the folders are shared.
constexpr std::size_t judgedTogether = 128;

// The text form of an error for a failure reason: the platform's description of a file-system
// error, else failureReason (the case name of the engine's own errors, the cause of a database
// error in plain words).
std::string reasonOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error &systemError) {
        return SorrelPlatform::describeError(systemError.code());
    } catch (...) {
        return failureReason(std::current_exception());
    }
}

std::string keptAt(const std::filesystem::path &path)
{
    return " (kept in the quarantine at " + path.native() + ")";
}

// The flush of a step whose flushes the request makes itself, once for all its items.
std::error_code flushedByTheRequest(int, SorrelPlatform::FlushKind)
{
    return {};
}

// The threads that compute checksums, and that remove the journals of a round.
unsigned workerThreads()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

} // namespace

struct FileSystemQuarantineEngine::RequestItem
{
    std::filesystem::path source; // the item's path, cleaned
    // The source's folder as opened when the item was judged, shared by the items of one folder.
    std::shared_ptr<SorrelPlatform::UniqueFd> sourceFolder;
    EntryAt from;
    bool apart = false; // the source's folder is on another file system than the quarantine
    std::string folderName;
    QuarantineJournal journal;
    bool noteWritten = false;
    bool moved = false;
    // A copy between file systems whose source is still in place.
    SorrelPlatform::CopyRecord copied;
    std::optional<QuarantineItem> record;
    std::string failure; // why the item failed; empty while it has not

    bool live() const { return failure.empty(); }
    std::filesystem::path destination(const std::filesystem::path &root) const
    {
        return root / folderName / from.name;
    }
};

QuarantineResult FileSystemQuarantineEngine::quarantine(const std::vector<ScanItem> &items) const
{
    std::lock_guard lock(m_mutex);
    recoverOnce();
    const AuditBatch auditBatch(*this);
    std::vector<RequestItem> outcome(items.size());
    const SorrelPlatform::UniqueFd root(
        open(m_quarantineRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::string rootError =
        root ? std::string() : SorrelPlatform::describeError({errno, std::generic_category()});
    for (std::size_t begin = 0; begin < items.size();) {
        if (!root) {
            for (std::size_t index = begin; index < items.size(); ++index)
                outcome[index].failure = rootError;
            break;
        }
        begin = quarantineRound(root.get(), items, begin, outcome);
        writeAuditBatch();
    }
    QuarantineResult result;
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (outcome[index].record)
            result.quarantined.push_back(std::move(*outcome[index].record));
        else
            result.failed.push_back({.item = items[index], .reason = outcome[index].failure});
    }
    return result;
}

void FileSystemQuarantineEngine::openRequestItem(
    const ScanItem &item, RequestItem &opened,
    const ProtectedPathRegistry::ProtectionCheck &check) const
{
    // An empty path would otherwise stand for the working folder.
    if (item.path.empty())
        throw QuarantineEngineError(Case::sourceMissing);
    opened.source = cleanPath(item.path);
    // From here on the item is reached only through its folder as opened now: a folder
    // swapped for a link afterwards cannot send the move elsewhere.
    SorrelPlatform::OpenedEntry from;
    try {
        from = openJudgedItem(opened.source, check);
    } catch (const std::system_error &error) {
        if (error.code() == std::errc::no_such_file_or_directory ||
            error.code() == std::errc::not_a_directory)
            throw QuarantineEngineError(Case::sourceMissing);
        throw;
    }
    // A dangling link is still an entry that can be moved.
    struct stat status;
    if (fstatat(from.entry.folder, from.entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        throw QuarantineEngineError(Case::sourceMissing);
    opened.sourceFolder = std::make_shared<SorrelPlatform::UniqueFd>(std::move(from.folder));
    opened.from = EntryAt{.folder = opened.sourceFolder->get(),
                          .name = std::move(from.entry.name),
                          .path = opened.source};
    opened.folderName = Uuid::generate().toText();
    // Until the item is recorded (or has failed), a journal beside its folder, written before
    // the folder is made and again before each phase of the move, says where it came from and
    // how far the move has gone: a process ended at any step in between leaves nothing that the
    // next start cannot finish or put back. An item from another file system is copied: its
    // journal says so from the start.
    opened.journal = QuarantineJournal{
        .operation = QuarantineJournal::Operation::quarantine,
        .phase = QuarantineJournal::Phase::moving,
        .identity = QuarantineJournal::Identity{.device = status.st_dev, .inode = status.st_ino},
        .originalPath = opened.source};
}

std::size_t FileSystemQuarantineEngine::quarantineRound(int root,
                                                        const std::vector<ScanItem> &items,
                                                        std::size_t begin,
                                                        std::vector<RequestItem> &outcome) const
{
    std::vector<RequestItem *> round;
    const auto live = [&round] {
        std::vector<RequestItem *> left;
        for (RequestItem *item : round) {
            if (item->live())
                left.push_back(item);
        }
        return left;
    };
    const auto fail = [](RequestItem &item, const std::error_code &error) {
        item.failure = SorrelPlatform::describeError(error);
    };
    struct stat rootStatus;
    if (fstat(root, &rootStatus) != 0) {
        for (std::size_t index = begin; index < items.size(); ++index)
            fail(outcome[index], {errno, std::generic_category()});
        return items.size();
    }

    // Judged and opened, each folder once: an item inside one taken before it in the request is
    // gone with that one by its turn, as it would be were they quarantined one by one. The
    // judging reads the file system for every protected place, so a few items at a time are
    // judged side by side; their folders are then shared, so that few stay open.
    std::map<std::pair<dev_t, ino_t>, std::shared_ptr<SorrelPlatform::UniqueFd>> folders;
    std::set<std::filesystem::path> taken;
    std::vector<std::filesystem::path> realPaths;
    std::vector<struct stat> folderStatuses;
    const ProtectedPathRegistry::ProtectionCheck protection;
    std::size_t end = begin;
    while (end < items.size() && end - begin < itemsPerRound && folders.size() < foldersPerRound) {
        const std::size_t judged =
            std::min({items.size() - end, itemsPerRound - (end - begin), judgedTogether});
        realPaths.assign(judged, {});
        folderStatuses.assign(judged, {});
        SorrelCore::forEachInParallel(judged, workerThreads(), [&](std::size_t offset) {
            RequestItem &item = outcome[end + offset];
            try {
                openRequestItem(items[end + offset], item, protection);
                realPaths[offset] =
                    SorrelPlatform::descriptorPath(item.from.folder) / item.from.name;
                if (fstat(item.from.folder, &folderStatuses[offset]) != 0)
                    throw std::system_error(errno, std::generic_category());
            } catch (...) {
                item.failure = reasonOf(std::current_exception());
            }
        });
        for (std::size_t offset = 0; offset < judged; ++offset) {
            RequestItem &item = outcome[end + offset];
            round.push_back(&item);
            if (!item.live())
                continue;
            const std::filesystem::path &real = realPaths[offset];
            bool inside = false;
            for (std::filesystem::path above = real; above.has_relative_path() && !inside;
                 above = above.parent_path())
                inside = taken.contains(above);
            if (inside) {
                item.failure = toText(Case::sourceMissing);
                item.sourceFolder.reset();
                continue;
            }
            taken.insert(real);
            const struct stat &folderStatus = folderStatuses[offset];
            auto &shared = folders[{folderStatus.st_dev, folderStatus.st_ino}];
            if (shared)
                item.sourceFolder = shared;
            else
                shared = item.sourceFolder;
            item.from.folder = item.sourceFolder->get();
            item.apart = folderStatus.st_dev != rootStatus.st_dev;
            if (item.apart)
                item.journal.step = QuarantineJournal::Step::copying;
        }
        end += judged;
    }

    // Every journal on the disk before any item folder is made.
    {
        std::vector<RequestItem *> writing;
        std::vector<SorrelPlatform::NamedBytes> notes;
        for (RequestItem *item : live()) {
            const std::string noteName = item->folderName + std::string(pendingNoteSuffix);
            struct stat existing;
            if (fstatat(root, noteName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
                fail(*item, std::make_error_code(std::errc::file_exists));
                continue;
            }
            writing.push_back(item);
            notes.push_back({noteName, item->journal.text()});
        }
        const std::vector<std::error_code> errors =
            SorrelPlatform::writeFilesDurably(root, notes, m_flush, m_beforeChange);
        for (std::size_t index = 0; index < writing.size(); ++index) {
            recordPhase(notes[index].name, writing[index]->journal, !errors[index]);
            if (errors[index])
                fail(*writing[index], errors[index]);
            else
                writing[index]->noteWritten = true;
        }
    }

    // The item folders made and the items moved in; across file systems copied, their sources
    // left in place until the copies are on the disk.
    const auto itemFolderOf = [root](const RequestItem &item) {
        return SorrelPlatform::UniqueFd(
            openat(root, item.folderName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    };
    const auto stepsOf = [&](RequestItem &item) {
        // A phase the journal does not say yet (a move that turned out to go between file
        // systems, a source put back) is journaled on its own before it starts.
        SorrelPlatform::MoveSteps steps =
            moveSteps([this, root, &item](SorrelPlatform::MovePhase phase) {
                const QuarantineJournal::Step step = stepOf(phase);
                if (step == item.journal.step)
                    return;
                item.journal.step = step;
                writePhase(root, item.folderName, item.journal);
            });
        steps.flush = flushedByTheRequest;
        steps.deferSourceRemoval = &item.copied;
        return steps;
    };
    bool anyMoved = false;
    for (RequestItem *item : live()) {
        announce();
        if (mkdirat(root, item->folderName.c_str(), 0700) != 0) {
            fail(*item, {errno, std::generic_category()});
            continue;
        }
        const SorrelPlatform::UniqueFd itemFolder = itemFolderOf(*item);
        if (!itemFolder) {
            fail(*item, {errno, std::generic_category()});
            continue;
        }
        const std::filesystem::path destination = item->destination(m_quarantineRoot);
        const EntryAt quarantined{
            .folder = itemFolder.get(), .name = item->from.name, .path = destination};
        if (const std::error_code moveError = m_moveStep(item->from, quarantined, stepsOf(*item))) {
            // Gone since it was judged: as when it was never there.
            std::string reason = moveError == std::errc::no_such_file_or_directory
                                     ? toText(Case::sourceMissing)
                                     : SorrelPlatform::describeError(moveError);
            // The move may leave a complete copy while the source could not be fully removed:
            // the copy is then the one whole version of the item.
            struct stat status;
            if (fstatat(itemFolder.get(), item->from.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) ==
                0)
                reason += keptAt(destination);
            item->failure = std::move(reason);
            continue;
        }
        item->moved = true;
        anyMoved = true;
    }
    // Renamed items and copies on the disk: one flush of the quarantine's file system, which
    // holds both ends of every rename.
    std::error_code movesFlushed;
    if (anyMoved)
        movesFlushed = SorrelPlatform::flushFileSystemOf(root, m_flush);

    // Copies between file systems: their journals say that they are whole and their sources go,
    // then their sources go.
    {
        std::vector<RequestItem *> copied;
        for (RequestItem *item : live()) {
            if (!item->copied.entries.empty())
                copied.push_back(item);
        }
        const auto dropCopy = [&](RequestItem &item, const std::error_code &error) {
            const SorrelPlatform::UniqueFd itemFolder = itemFolderOf(item);
            if (itemFolder)
                m_removeStep(EntryAt{.folder = itemFolder.get(),
                                     .name = item.from.name,
                                     .path = item.destination(m_quarantineRoot)});
            item.moved = false;
            fail(item, error);
        };
        std::vector<RequestItem *> removing;
        std::vector<SorrelPlatform::NamedBytes> notes;
        for (RequestItem *item : copied) {
            if (movesFlushed) {
                dropCopy(*item, movesFlushed);
                continue;
            }
            item->journal.step = QuarantineJournal::Step::removingSource;
            removing.push_back(item);
            notes.push_back(
                {item->folderName + std::string(pendingNoteSuffix), item->journal.text()});
        }
        const std::vector<std::error_code> errors =
            SorrelPlatform::writeFilesDurably(root, notes, m_flush, m_beforeChange);
        std::map<dev_t, int> sourceSystems;
        for (std::size_t index = 0; index < removing.size(); ++index) {
            RequestItem &item = *removing[index];
            recordPhase(notes[index].name, item.journal, !errors[index]);
            // A source is removed only once its journal says that its copy is whole.
            if (errors[index]) {
                dropCopy(item, errors[index]);
                continue;
            }
            const SorrelPlatform::UniqueFd itemFolder = itemFolderOf(item);
            const EntryAt quarantined{.folder = itemFolder ? itemFolder.get() : -1,
                                      .name = item.from.name,
                                      .path = item.destination(m_quarantineRoot)};
            SorrelPlatform::MoveSteps steps = stepsOf(item);
            steps.flush = m_flush; // what is put back must be on the disk before its copy goes
            if (const std::error_code error =
                    SorrelPlatform::finishMove(item.from, quarantined, item.copied, steps)) {
                item.moved = false;
                fail(item, error);
                continue;
            }
            struct stat folderStatus;
            if (fstat(item.from.folder, &folderStatus) == 0)
                sourceSystems.emplace(folderStatus.st_dev, item.from.folder);
        }
        for (const auto &[device, folder] : sourceSystems)
            SorrelPlatform::flushFileSystemOf(folder, m_flush);
    }

    // Checksums on worker threads, each item's on its own.
    std::vector<RequestItem *> moved = live();
    {
        std::vector<std::string> reasons(moved.size());
        std::vector<std::string> checksums(moved.size());
        SorrelCore::forEachInParallel(moved.size(), workerThreads(), [&](std::size_t index) {
            try {
                checksums[index] = quarantineChecksum(moved[index]->destination(m_quarantineRoot));
            } catch (...) {
                reasons[index] = reasonOf(std::current_exception());
            }
        });
        for (std::size_t index = 0; index < moved.size(); ++index) {
            RequestItem &item = *moved[index];
            if (!reasons[index].empty()) {
                moveBack(root, item, reasons[index]);
                continue;
            }
            const SorrelCore::Timestamp now = this->now();
            const ScanItem &scanned = items[begin + (&item - &outcome[begin])];
            item.record = QuarantineItem{
                .id = Uuid::generate(),
                .originalPath = item.source,
                .quarantinedPath = item.destination(m_quarantineRoot),
                .categoryID = scanned.categoryID,
                .sizeBytes = scanned.sizeBytes,
                .checksum = std::move(checksums[index]),
                .quarantinedAt = now,
                .retentionExpiresAt =
                    now + std::chrono::seconds(std::int64_t{m_retentionDays} * 86'400),
            };
        }
    }

    // Each item tells of itself beside its folder, on the disk, before the records: whatever
    // becomes of the store, it can be listed again.
    moved = live();
    {
        std::vector<SorrelPlatform::NamedBytes> descriptions;
        for (RequestItem *item : moved)
            descriptions.push_back({item->folderName + std::string(QuarantineDescription::suffix),
                                    QuarantineDescription::text(*item->record)});
        const std::vector<std::error_code> errors =
            SorrelPlatform::writeFilesDurably(root, descriptions, m_flush, m_beforeChange);
        for (std::size_t index = 0; index < moved.size(); ++index) {
            if (errors[index])
                moveBack(root, *moved[index], SorrelPlatform::describeError(errors[index]));
        }
    }

    // The records in one transaction; when it fails, one by one, so that only the items whose
    // own record fails go back.
    moved = live();
    if (!moved.empty()) {
        std::vector<QuarantineItem> records;
        for (RequestItem *item : moved)
            records.push_back(*item->record);
        try {
            announce();
            m_store->saveAll(records);
        } catch (...) {
            for (RequestItem *item : moved) {
                try {
                    announce();
                    m_store->save(*item->record);
                } catch (...) {
                    moveBack(root, *item, reasonOf(std::current_exception()));
                }
            }
        }
    }
    for (RequestItem *item : live()) {
        const ScanItem &scanned = items[begin + (item - &outcome[begin])];
        recordAudit("quarantine", item->record->id,
                    {{"originalPath", item->record->originalPath.native()},
                     {"categoryID", scanned.categoryID},
                     {"sizeBytes", scanned.sizeBytes}});
    }

    // The journals go, whichever way their items ended. On a disk that discards freed blocks
    // each removal waits for the disk, so they are made side by side; each is still announced
    // before it is made.
    std::vector<RequestItem *> noted;
    for (RequestItem *item : round) {
        if (item->noteWritten)
            noted.push_back(item);
        if (!item->live())
            item->record.reset();
        item->sourceFolder.reset();
        item->copied = {};
    }
    std::mutex announcing;
    SorrelCore::forEachInParallel(noted.size(), workerThreads(), [&](std::size_t index) {
        {
            const std::lock_guard lock(announcing);
            announce();
        }
        unlinkat(root, (noted[index]->folderName + std::string(pendingNoteSuffix)).c_str(), 0);
    });
    return end;
}

void FileSystemQuarantineEngine::moveBack(int root, RequestItem &item,
                                          const std::string &reason) const
{
    // Nothing records the item: it goes back where it was, the move back journaled too.
    item.journal.phase = QuarantineJournal::Phase::movingBack;
    item.journal.step = QuarantineJournal::Step::none;
    writePhase(root, item.folderName, item.journal);
    const SorrelPlatform::UniqueFd itemFolder(
        openat(root, item.folderName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const EntryAt quarantined{.folder = itemFolder ? itemFolder.get() : -1,
                              .name = item.from.name,
                              .path = item.destination(m_quarantineRoot)};
    std::string kept;
    if (m_moveStep(quarantined, item.from, moveSteps([&](SorrelPlatform::MovePhase phase) {
                       item.journal.step = stepOf(phase);
                       writePhase(root, item.folderName, item.journal);
                   })))
        kept = keptAt(quarantined.path); // its description lists it at the next start
    else
        removeDescription(root, item.folderName);
    item.failure = reason + kept;
}

} // namespace SorrelApp
