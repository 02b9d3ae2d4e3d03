#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"

#include "SorrelApp/cleanup/FailureReason.h"
#include "SorrelApp/cleanup/ProtectedPathRegistry.h"
#include "SorrelApp/cleanup/QuarantineDescription.h"
#include "SorrelApp/cleanup/QuarantineEngineError.h"
#include "SorrelApp/cleanup/QuarantineJournal.h"
#include "SorrelApp/cleanup/QuarantinePlaces.h"
#include "core/Json.h"
#include "platform/DirectoryWalker.h"
#include "platform/FileFacts.h"
#include "platform/FileMove.h"
#include "platform/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <map>
#include <set>
#include <vector>

namespace SorrelApp {

using SorrelCore::QuarantineItem;
using SorrelCore::Uuid;
using SorrelPlatform::EntryAt;

namespace {

// Whether `name` is one the engine gives an item folder: the upper-case text of a UUID.
bool isItemFolderName(const std::string &name)
{
    const std::optional<Uuid> id = Uuid::fromText(name);
    return id && id->toText() == name;
}

// Whether nothing stands at `name` in the open folder `root`, or an empty real folder does.
bool holdsNothing(int root, const std::string &name)
{
    struct stat status;
    if (fstatat(root, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    const SorrelPlatform::UniqueFd opened(
        openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::string> inside;
    return opened && !SorrelPlatform::folderEntryNames(opened.get(), inside) && inside.empty();
}

// Whether the files `part` and `whole`, both open for reading, are such that every byte of
// `part` is the byte at the same offset of `whole`.
bool beginsFileOf(int part, int whole, off_t partSize)
{
    std::vector<char> partBytes(64 * 1024);
    std::vector<char> wholeBytes(partBytes.size());
    for (off_t offset = 0; offset < partSize;) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<off_t>(partSize - offset, partBytes.size()));
        const ssize_t read = pread(part, partBytes.data(), wanted, offset);
        if (read <= 0 ||
            pread(whole, wholeBytes.data(), static_cast<std::size_t>(read), offset) != read ||
            !std::equal(partBytes.begin(), partBytes.begin() + read, wholeBytes.begin()))
            return false;
        offset += read;
    }
    return true;
}

// Whether removing the entry `part` can lose nothing that the entry `whole` does not hold: an
// empty folder beside a folder, a file whose bytes begin those of a file, a link to the same
// target as a link, a FIFO beside a FIFO. Nothing is followed.
bool holdsNoMoreThan(const EntryAt &part, const EntryAt &whole)
{
    struct stat partStatus;
    struct stat wholeStatus;
    if (fstatat(part.folder, part.name.c_str(), &partStatus, AT_SYMLINK_NOFOLLOW) != 0 ||
        fstatat(whole.folder, whole.name.c_str(), &wholeStatus, AT_SYMLINK_NOFOLLOW) != 0 ||
        (partStatus.st_mode & S_IFMT) != (wholeStatus.st_mode & S_IFMT))
        return false;
    if (S_ISFIFO(partStatus.st_mode))
        return true;
    if (S_ISLNK(partStatus.st_mode)) {
        std::array<char, PATH_MAX> partTarget;
        std::array<char, PATH_MAX> wholeTarget;
        const ssize_t partLength =
            readlinkat(part.folder, part.name.c_str(), partTarget.data(), partTarget.size());
        const ssize_t wholeLength =
            readlinkat(whole.folder, whole.name.c_str(), wholeTarget.data(), wholeTarget.size());
        return partLength >= 0 && partLength == wholeLength &&
               std::equal(partTarget.begin(), partTarget.begin() + partLength, wholeTarget.begin());
    }
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const SorrelPlatform::UniqueFd partOpened(openat(part.folder, part.name.c_str(), flags));
    if (!partOpened || fstat(partOpened.get(), &partStatus) != 0)
        return false;
    if (S_ISDIR(partStatus.st_mode)) {
        std::vector<std::string> inside;
        return !SorrelPlatform::folderEntryNames(partOpened.get(), inside) && inside.empty();
    }
    const SorrelPlatform::UniqueFd wholeOpened(openat(whole.folder, whole.name.c_str(), flags));
    return S_ISREG(partStatus.st_mode) && wholeOpened &&
           fstat(wholeOpened.get(), &wholeStatus) == 0 && S_ISREG(wholeStatus.st_mode) &&
           partStatus.st_size <= wholeStatus.st_size &&
           beginsFileOf(partOpened.get(), wholeOpened.get(), partStatus.st_size);
}

// What is wrong with an original path read from disk (a note or a description), judged as
// written; empty when it is an absolute, plainly written path to a named entry that the system
// can reach.
std::string originalPathFault(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        return "the original path holds a NUL byte";
    if (text.empty() || text.size() >= PATH_MAX)
        return "the original path is empty or too long";
    const std::filesystem::path original{std::string(text)};
    if (!original.is_absolute() || !original.has_filename() || cleanPath(original) != original)
        return "the original path is not an absolute path to a named entry";
    for (const std::filesystem::path &component : original.relative_path()) {
        if (component.native().size() > NAME_MAX)
            return "the original path has a name longer than the system allows";
    }
    return {};
}

// What keeps a quarantine from taking an item at `original` now: empty when its folder exists
// and is reached from the root without following any link, and the item there is neither
// protected nor Sorrel's own, judged where that folder really is.
std::string originalPlaceFault(const std::filesystem::path &original,
                               const std::filesystem::path &supportFolder,
                               const std::filesystem::path &quarantineRoot)
{
    const SorrelPlatform::UniqueFd top(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    SorrelPlatform::UniqueFd folder;
    if (!top)
        return "the root folder cannot be opened";
    const std::error_code error = SorrelPlatform::openFolderBelow(
        top.get(), original.parent_path().relative_path(), false, folder);
    if (error == std::errc::too_many_symbolic_link_levels || error == std::errc::not_a_directory)
        return "a link or a file stands on the way to the original path";
    if (error)
        return "the original path's folder cannot be opened: " +
               SorrelPlatform::describeError(error);
    const std::filesystem::path realFolder = SorrelPlatform::descriptorPath(folder.get());
    if (realFolder.empty() ||
        isRefusedPlace(realFolder / original.filename(), supportFolder, quarantineRoot) ||
        ProtectedPathRegistry::holdsProtected(realFolder / original.filename()))
        return "the original path is protected or Sorrel's own where its folder really is";
    return {};
}

// The item that the description of the item folder `folderName` (in the open quarantine folder
// `root`) tells of, when the folder agrees with it: a real folder holding one entry, named as
// the original path's last name, an original path a quarantine could have taken it from. Without
// an item, `reason` says why (empty when the folder is empty: nothing is there to list).
struct DescribedItem
{
    std::optional<QuarantineItem> item;
    std::string reason;
};

DescribedItem describedItem(int root, const std::string &folderName,
                            const std::filesystem::path &quarantineRoot,
                            const std::filesystem::path &supportFolder)
{
    DescribedItem described;
    const auto refuse = [&described](std::string reason) {
        described.reason = std::move(reason);
        return std::move(described);
    };
    const SorrelPlatform::UniqueFd folder(
        openat(root, folderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return refuse("the item folder is not a real folder");
    std::vector<std::string> entries;
    if (SorrelPlatform::folderEntryNames(folder.get(), entries))
        return refuse("the item folder cannot be read");
    if (entries.empty())
        return described;
    if (entries.size() > 1)
        return refuse("the item folder holds more than one entry");
    const std::optional<std::string> text =
        QuarantineDescription::read(root, folderName + std::string(QuarantineDescription::suffix));
    if (!text)
        return refuse("no readable description tells of it");
    std::optional<QuarantineItem> item =
        QuarantineDescription::parse(*text, quarantineRoot / folderName);
    if (!item)
        return refuse("its description is not one");
    if (std::string fault = originalPathFault(item->originalPath.native()); !fault.empty())
        return refuse(std::move(fault));
    if (entries.front() != item->originalPath.filename().native())
        return refuse("the item's name is not the original path's last name");
    if (isRefusedPlace(item->originalPath, supportFolder, quarantineRoot) ||
        ProtectedPathRegistry::holdsProtected(item->originalPath))
        return refuse("the original path is protected or Sorrel's own");
    if (std::string fault = originalPlaceFault(item->originalPath, supportFolder, quarantineRoot);
        !fault.empty())
        return refuse(std::move(fault));
    described.item = std::move(item);
    return described;
}
} // namespace

void FileSystemQuarantineEngine::recoverInterruptedQuarantines() const
{
    std::lock_guard lock(m_mutex);
    recoverOnce();
}

void FileSystemQuarantineEngine::recoverOnce() const
{
    if (m_recovered)
        return;
    std::set<std::filesystem::path> recorded;
    std::set<Uuid> activeIDs;
    try {
        for (const QuarantineItem &item : m_store->activeItems()) {
            recorded.insert(item.quarantinedPath);
            activeIDs.insert(item.id);
        }
    } catch (...) {
        return; // without the records nothing can be told apart: tried again by the next call
    }
    const SorrelPlatform::UniqueFd root(
        open(m_quarantineRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    if (!root || SorrelPlatform::folderEntryNames(root.get(), names))
        return;
    m_recovered = true;
    // Its audit lines in one transaction: a request ended part-way leaves hundreds of notes.
    const AuditBatch auditBatch(*this);
    const std::string unfinishedNote =
        std::string(pendingNoteSuffix) + std::string(journalNextSuffix);
    const std::string unfinishedDescription = std::string(QuarantineDescription::suffix) +
                                              std::string(SorrelPlatform::durableWriteSuffix);
    for (const std::string &name : names) {
        if (name.ends_with(pendingNoteSuffix)) {
            recoverFromNote(root.get(), name, recorded, activeIDs);
        } else if (name.ends_with(unfinishedNote) || name.ends_with(unfinishedDescription)) {
            // A journal or description that was being written: the one beside it (if any) is
            // still whole.
            struct stat status;
            if (fstatat(root.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(status.st_mode) && unlinkat(root.get(), name.c_str(), 0) == 0)
                recordAudit(std::string(recoveryEvent), std::nullopt,
                            {{"note", name}, {"action", "removed an unfinished journal"}});
        }
    }
    relistUnrecordedItems(root.get());
}

void FileSystemQuarantineEngine::relistUnrecordedItems(int root) const
{
    // The store as the notes left it, by item folder.
    std::map<std::string, QuarantineItem> recorded;
    try {
        for (QuarantineItem &item : m_store->activeItems()) {
            const std::filesystem::path folder = item.quarantinedPath.parent_path();
            if (folder.parent_path() == m_quarantineRoot)
                recorded.emplace(folder.filename().native(), std::move(item));
        }
    } catch (...) {
        return;
    }
    std::vector<std::string> names;
    if (SorrelPlatform::folderEntryNames(root, names))
        return;
    const std::set<std::string> present(names.begin(), names.end());
    const std::string descriptionSuffix(QuarantineDescription::suffix);
    bool described = false;
    for (const std::string &name : names) {
        struct stat status;
        if (fstatat(root, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(status.st_mode) && name.ends_with(descriptionSuffix)) {
            // A description whose item has gone (restored, erased, moved back) while the
            // process that took it away ended before removing it. Its folder is looked into
            // last, so that a start never reads the folders of the items recorded.
            const std::string folder = name.substr(0, name.size() - descriptionSuffix.size());
            if (isItemFolderName(folder) && !recorded.contains(folder) &&
                !present.contains(folder + std::string(pendingNoteSuffix)) &&
                holdsNothing(root, folder)) {
                removeDescription(root, folder);
                recordAudit(std::string(recoveryEvent), std::nullopt,
                            {{"description", name},
                             {"action", "removed the description of an item no longer held"}});
            }
            continue;
        }
        if (!isItemFolderName(name) || present.contains(name + std::string(pendingNoteSuffix)))
            continue;
        if (const auto found = recorded.find(name);
            found != recorded.end() && S_ISDIR(status.st_mode)) {
            // An item recorded before descriptions were kept, or whose description was lost (or
            // left empty by a power cut while it was written here), is described now; one flush
            // of the quarantine's file system for them all, below. Only looked at, not read, so
            // that a start with thousands of items stays quick.
            const QuarantineItem &item = found->second;
            struct stat description;
            const bool describedAlready = fstatat(root, (name + descriptionSuffix).c_str(),
                                                  &description, AT_SYMLINK_NOFOLLOW) == 0 &&
                                          description.st_size > 0;
            if (!describedAlready &&
                item.quarantinedPath.filename() == item.originalPath.filename() &&
                !QuarantineDescription::write(
                    root, name, item,
                    [](int, SorrelPlatform::FlushKind) { return std::error_code{}; },
                    m_beforeChange))
                described = true;
            continue;
        }
        DescribedItem found = describedItem(root, name, m_quarantineRoot, m_supportFolder);
        // A record of that id, active, restored or erased, is never written over.
        try {
            if (found.item && m_store->item(found.item->id))
                found = {.item = std::nullopt,
                         .reason = "its description names a record the store already holds"};
        } catch (const std::exception &) {
            found = {.item = std::nullopt,
                     .reason =
                         "the store cannot be read: " + failureReason(std::current_exception())};
        }
        if (!found.item) {
            if (!found.reason.empty())
                recordAudit(std::string(unlistedEvent), std::nullopt,
                            {{"itemFolder", name}, {"reason", found.reason}});
            continue;
        }
        try {
            announce();
            m_store->saveNew(*found.item);
        } catch (const std::exception &) {
            recordAudit(std::string(unlistedEvent), std::nullopt,
                        {{"itemFolder", name},
                         {"reason", "the record cannot be written: " +
                                        failureReason(std::current_exception())}});
            continue;
        }
        recordAudit(std::string(relistedEvent), found.item->id,
                    {{"description", name + descriptionSuffix},
                     {"originalPath", found.item->originalPath.native()},
                     {"quarantinedPath", found.item->quarantinedPath.native()}});
    }
    if (described)
        SorrelPlatform::flushFileSystemOf(root, m_flush);
}

std::vector<QuarantineItem>
FileSystemQuarantineEngine::describedItems(const std::filesystem::path &quarantineRoot)
{
    const std::filesystem::path rootPath = cleanPath(quarantineRoot);
    const std::filesystem::path supportFolder = cleanPath(SorrelPlatform::sorrelSupportDirectory());
    const SorrelPlatform::UniqueFd root(open(rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    if (!root || SorrelPlatform::folderEntryNames(root.get(), names))
        return {};
    const std::set<std::string> present(names.begin(), names.end());
    std::vector<QuarantineItem> items;
    for (const std::string &name : names) {
        if (!isItemFolderName(name) ||
            !present.contains(name + std::string(QuarantineDescription::suffix)) ||
            present.contains(name + std::string(pendingNoteSuffix)))
            continue;
        DescribedItem found = describedItem(root.get(), name, rootPath, supportFolder);
        if (found.item)
            items.push_back(std::move(*found.item));
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const QuarantineItem &a, const QuarantineItem &b) {
                         return a.quarantinedAt > b.quarantinedAt;
                     });
    // One row per id, as the store would hold: the newest description of an id stands.
    std::set<Uuid> seen;
    std::erase_if(items,
                  [&seen](const QuarantineItem &item) { return !seen.insert(item.id).second; });
    return items;
}

void FileSystemQuarantineEngine::recoverFromNote(
    int root, const std::string &noteName, const std::set<std::filesystem::path> &recordedPaths,
    const std::set<Uuid> &activeIDs) const
{
    using Action = PendingNoteCheck::Action;
    std::string contents;
    std::string reason;
    {
        // Read as a regular file of at most a journal's length, never through a link.
        const SorrelPlatform::UniqueFd note(
            openat(root, noteName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status;
        if (!note || fstat(note.get(), &status) != 0 || !S_ISREG(status.st_mode))
            reason = "the note is not a regular file";
        else if (status.st_size > PATH_MAX + 1024)
            reason = "the note is longer than any journal";
        else {
            contents.resize(static_cast<std::size_t>(status.st_size));
            if (pread(note.get(), contents.data(), contents.size(), 0) !=
                static_cast<ssize_t>(contents.size()))
                reason = "the note cannot be read";
        }
    }
    std::optional<QuarantineJournal> journal;
    if (reason.empty()) {
        journal = QuarantineJournal::parse(contents);
        if (!journal)
            reason = "the note is not a journal";
    }
    const std::string folderName = noteName.substr(0, noteName.size() - pendingNoteSuffix.size());
    if (journal && journal->operation != QuarantineJournal::Operation::quarantine) {
        const bool active = journal->record && activeIDs.contains(*journal->record);
        // The same names as a quarantine's note: an item folder of the engine's own making.
        const std::optional<Uuid> id = Uuid::fromText(folderName);
        reason = !id || id->toText() != folderName ? "the note's name is not that of an item folder"
                 : journal->operation == QuarantineJournal::Operation::restore
                     ? recoverRestore(root, noteName, *journal, active)
                     : recoverErase(root, noteName, *journal, active);
        if (reason.empty()) {
            removeNote(root, folderName);
            recordRecovery(noteName, *journal, "settled");
            return;
        }
    }
    PendingNoteCheck check;
    if (reason.empty()) {
        settleQuarantineMove(root, noteName, *journal);
        check = checkPendingNote(noteName, journal->originalPath.native(), recordedPaths);
    } else {
        check.reason = reason;
    }
    if (check.action == Action::moveBack) {
        const EntryAt item{.folder = check.itemFolder.get(),
                           .name = check.itemName,
                           .path = m_quarantineRoot / folderName / check.itemName};
        // The move back is journaled as the quarantine's own is: a start that ends in its
        // middle is settled by the next.
        QuarantineJournal back = *journal;
        back.phase = QuarantineJournal::Phase::movingBack;
        back.step = QuarantineJournal::Step::none;
        writePhase(root, folderName, back);
        const std::error_code error =
            m_moveStep(item, check.original.entry, moveSteps([&](SorrelPlatform::MovePhase phase) {
                           back.step = stepOf(phase);
                           writePhase(root, folderName, back);
                       }));
        if (error) {
            check.action = Action::leave;
            check.reason =
                "the item could not be moved back: " + SorrelPlatform::describeError(error);
        } else {
            recordRecovery(noteName, *journal, "moved the item back to its place");
        }
    }
    if (check.action == Action::leave) {
        nlohmann::json detail{{"note", noteName}, {"reason", check.reason}};
        if (check.originalPath)
            detail["originalPath"] = check.originalPath->native();
        recordAudit(std::string(noteRefusedEvent), std::nullopt, detail);
        return;
    }
    announce();
    unlinkat(root, folderName.c_str(), AT_REMOVEDIR); // only when empty
    removeNote(root, folderName);
    recordRecovery(noteName, *journal, "settled");
}

SorrelPlatform::OpenedEntry
FileSystemQuarantineEngine::journaledItem(int root, const std::string &noteName,
                                          const std::filesystem::path &original) const
{
    const std::string folderName = noteName.substr(0, noteName.size() - pendingNoteSuffix.size());
    SorrelPlatform::OpenedEntry item;
    item.folder.reset(
        openat(root, folderName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    item.entry = EntryAt{.folder = item.folder.get(),
                         .name = original.filename().native(),
                         .path = m_quarantineRoot / folderName / original.filename()};
    return item;
}

void FileSystemQuarantineEngine::settleQuarantineMove(int root, const std::string &noteName,
                                                      const QuarantineJournal &journal) const
{
    using Step = QuarantineJournal::Step;
    if (journal.step == Step::none)
        return;
    const std::filesystem::path &original = journal.originalPath;
    if (!original.is_absolute() || !original.has_filename() || cleanPath(original) != original)
        return;
    const SorrelPlatform::OpenedEntry item = journaledItem(root, noteName, original);
    const EntryAt &copy = item.entry;
    if (!item.folder || !identityAt(copy.folder, copy.name))
        return;
    SorrelPlatform::OpenedEntry place;
    try {
        place = openJudgedItem(original);
    } catch (...) {
        return; // checkPendingNote says why
    }
    const auto atPlace = identityAt(place.entry.folder, place.entry.name);
    if (journal.phase == QuarantineJournal::Phase::moving) {
        // The source is still the item that was taken (known by its identity).
        if (!atPlace || !journal.identity || *atPlace != *journal.identity)
            return;
        if (journal.step == Step::copying) {
            // The copy never completed; the source is whole.
            if (!m_removeStep(copy))
                recordRecovery(noteName, journal, "removed the partial copy");
            return;
        }
        // The source was being removed: what was removed comes back from the verified copy, and
        // the item returns to its place (the clean finish was never seen).
        if (SorrelPlatform::putBackFromCopy(copy, place.entry, m_beforeChange, m_flush))
            return;
        recordRecovery(noteName, journal, "put back what was removed from the source");
        if (!m_removeStep(copy))
            recordRecovery(noteName, journal, "removed the copy");
        return;
    }
    if (journal.phase != QuarantineJournal::Phase::movingBack || !atPlace)
        return;
    if (journal.step == Step::copying) {
        // The copy back never completed: it is removed, and the whole item moves back again.
        if (!m_removeStep(place.entry))
            recordRecovery(noteName, journal, "removed the partial copy at the original place");
        return;
    }
    // The copy back was whole and checked: what is left of the quarantined copy goes.
    if (!m_removeStep(copy))
        recordRecovery(noteName, journal, "removed the rest of the quarantined copy");
}

std::string FileSystemQuarantineEngine::recoverRestore(int root, const std::string &noteName,
                                                       const QuarantineJournal &journal,
                                                       bool active) const
{
    using Phase = QuarantineJournal::Phase;
    using Step = QuarantineJournal::Step;
    const std::filesystem::path &original = journal.originalPath;
    if (!journal.record || !original.is_absolute() || !original.has_filename() ||
        cleanPath(original) != original || isRefused(original))
        return "the restore's journal names no record or a place it may not go";
    const std::string folderName = noteName.substr(0, noteName.size() - pendingNoteSuffix.size());
    if (!journal.temporary.empty() && journal.temporary != restoreTemporaryName(folderName))
        return "the restore's temporary name is not the one Sorrel gives its item";
    // While what a move removed was being put back from its copy, or the copy removed after,
    // neither side is known to be whole: both are kept.
    if (journal.step == Step::puttingBack)
        return "the restore was putting its item back together; both of its parts are kept";
    const SorrelPlatform::OpenedEntry item = journaledItem(root, noteName, original);
    const EntryAt &quarantined = item.entry;
    if (!item.folder)
        return "the item folder is not a real folder";
    bool inQuarantine = identityAt(quarantined.folder, quarantined.name).has_value();
    SorrelPlatform::OpenedEntry place;
    if (SorrelPlatform::openEntry(original, place)) {
        // Its folder is gone: nothing of the restore stands there.
        return inQuarantine ? std::string() : "the original place cannot be opened";
    }
    // Judged where its folder really is, as the restore judged it.
    const std::filesystem::path realFolder = SorrelPlatform::descriptorPath(place.folder.get());
    if (realFolder.empty() || isRefused(realFolder / place.entry.name))
        return "the original place is protected or Sorrel's own";
    // The restore's own item is known by the identity its journal holds: the quarantined entry's
    // (a rename keeps it) or that of the copy made between file systems.
    const auto isRestoredItem =
        [&journal](const std::optional<QuarantineJournal::Identity> &found) {
            return found && ((journal.placed && *found == *journal.placed) ||
                             (journal.identity && *found == *journal.identity));
        };
    const auto atPlace = identityAt(place.entry.folder, place.entry.name);
    const EntryAt temporary{.folder = place.entry.folder,
                            .name = journal.temporary,
                            .path = original.parent_path() / journal.temporary};
    const auto atTemporary =
        journal.temporary.empty() ? std::nullopt : identityAt(temporary.folder, temporary.name);
    const bool hasTemporary = isRestoredItem(atTemporary);
    const bool placedAtPlace = isRestoredItem(atPlace);
    // A copy ended before its identity was journaled is taken for the restore's own only when
    // nothing can be lost with it; anything else at that name is not the restore's to touch.
    const bool partialCopy = journal.phase == Phase::restoring && journal.step == Step::copying &&
                             atTemporary &&
                             (hasTemporary || holdsNoMoreThan(temporary, quarantined));
    if (atTemporary && !hasTemporary && !partialCopy)
        return "something that is not the restored item is at its temporary name";

    // The item is whole beside its place or at it: the restore is finished.
    const auto finish = [&]() -> std::string {
        if (hasTemporary) {
            if (atPlace)
                return "something else is at the original place";
            announce();
            if (SorrelPlatform::renameWithoutReplacing(temporary, place.entry))
                return "the restored item cannot be renamed into place";
            // In place on the disk before the record says so.
            SorrelPlatform::flushFolder(place.entry.folder, m_flush);
            recordRecovery(noteName, journal, "renamed the restored item into place");
        }
        if (active) {
            try {
                announce();
                m_store->markRestored(*journal.record, now());
            } catch (const std::exception &) {
                return "the record cannot be marked restored: " +
                       failureReason(std::current_exception());
            }
            recordRecovery(noteName, journal, "marked the record restored");
            recordAudit("restore", *journal.record, {{"originalPath", original.native()}});
        }
        if (inQuarantine) {
            if (m_removeStep(quarantined))
                return "the rest of the quarantined copy cannot be removed";
            recordRecovery(noteName, journal, "removed the rest of the quarantined copy");
        }
        return {};
    };

    switch (journal.phase) {
    case Phase::restoring:
        if (partialCopy) {
            // The copy back never completed: it goes, and the item stays listed.
            if (m_removeStep(temporary))
                return "the partial copy beside the original place cannot be removed";
            recordRecovery(noteName, journal, "removed the partial copy beside its place");
            return {};
        }
        if (!hasTemporary)
            return {}; // nothing left the quarantine, or what did came back
        return finish();
    case Phase::placing:
    case Phase::inPlace:
        if (!hasTemporary && !placedAtPlace)
            return inQuarantine ? std::string()
                                : "the item is neither in the quarantine nor at its place";
        return finish();
    case Phase::returning:
        if (journal.step == Step::none || journal.step == Step::copying) {
            if (!placedAtPlace)
                return inQuarantine ? std::string()
                                    : "the item is neither in the quarantine nor at its place";
            // Whole at its place, and what began to go back into the quarantine goes.
            if (inQuarantine) {
                if (m_removeStep(quarantined))
                    return "the partial copy in the quarantine cannot be removed";
                recordRecovery(noteName, journal, "removed the partial copy in the quarantine");
                inQuarantine = false;
            }
            return finish();
        }
        // The copy back into the quarantine was whole: what is left at the place goes, and the
        // item stays listed.
        if (placedAtPlace) {
            if (m_removeStep(place.entry))
                return "the rest of the item at its place cannot be removed";
            recordRecovery(noteName, journal, "removed the rest of the item at its place");
        }
        return {};
    default:
        return "a restore's journal with another operation's phase";
    }
}

std::string FileSystemQuarantineEngine::recoverErase(int root, const std::string &noteName,
                                                     const QuarantineJournal &journal,
                                                     bool active) const
{
    const std::filesystem::path &original = journal.originalPath;
    if (!journal.record || !original.has_filename() ||
        journal.phase != QuarantineJournal::Phase::erasing)
        return "the erase's journal names no record";
    if (!active)
        return {};
    const SorrelPlatform::OpenedEntry item = journaledItem(root, noteName, original);
    const EntryAt &quarantined = item.entry;
    if (!item.folder)
        return "the item folder is not a real folder";
    // The user asked for it to go: what is left of it goes, and the record is marked.
    if (identityAt(quarantined.folder, quarantined.name)) {
        if (m_removeStep(quarantined))
            return "the rest of the quarantined copy cannot be removed";
        recordRecovery(noteName, journal, "removed the rest of the quarantined copy");
    }
    try {
        announce();
        m_store->markPermanentlyDeleted(*journal.record, now());
    } catch (const std::exception &) {
        return "the record cannot be marked erased: " + failureReason(std::current_exception());
    }
    recordRecovery(noteName, journal, "marked the record erased");
    recordAudit("permanentDelete", *journal.record,
                {{"quarantinedPath", quarantined.path.native()}});
    return {};
}

void FileSystemQuarantineEngine::recordRecovery(const std::string &noteName,
                                                const QuarantineJournal &journal,
                                                const std::string &action) const
{
    recordAudit(std::string(recoveryEvent),
                journal.record ? std::optional(journal.record->toText()) : std::nullopt,
                {{"note", noteName},
                 {"operation", toText(journal.operation)},
                 {"phase", toText(journal.phase)},
                 {"step", toText(journal.step)},
                 {"action", action}});
}

FileSystemQuarantineEngine::PendingNoteCheck FileSystemQuarantineEngine::checkPendingNote(
    std::string_view noteName, std::string_view contents,
    const std::set<std::filesystem::path> &recordedPaths) const
{
    using Action = PendingNoteCheck::Action;
    PendingNoteCheck check;
    const auto leave = [&check](std::string reason) -> PendingNoteCheck {
        check.action = Action::leave;
        check.reason = std::move(reason);
        check.itemFolder.reset();
        return std::move(check);
    };

    // The name: exactly the id text of an item folder, as the engine writes it.
    if (!noteName.ends_with(pendingNoteSuffix))
        return leave("the note's name does not end in .pending");
    const std::string folderName(noteName.substr(0, noteName.size() - pendingNoteSuffix.size()));
    const std::optional<Uuid> id = Uuid::fromText(folderName);
    if (!id || id->toText() != folderName)
        return leave("the note's name is not that of an item folder");

    // The contents: an absolute path, plainly written, that the system can reach.
    if (contents.find('\0') != std::string_view::npos)
        return leave("the original path holds a NUL byte");
    const std::filesystem::path original{std::string(contents)};
    check.originalPath = original;
    if (std::string fault = originalPathFault(contents); !fault.empty())
        return leave(std::move(fault));

    // The folder: a real folder of the quarantine, never a link.
    const std::filesystem::path folderPath = m_quarantineRoot / folderName;
    const SorrelPlatform::UniqueFd root(
        open(m_quarantineRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root)
        return leave("the quarantine folder cannot be opened");
    check.itemFolder.reset(
        openat(root.get(), folderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!check.itemFolder) {
        struct stat status;
        if (errno == ENOENT &&
            fstatat(root.get(), folderName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            check.action = Action::settle; // ended before its folder was made
            return check;
        }
        return leave("the item folder is not a real folder");
    }
    std::vector<std::string> entries;
    if (SorrelPlatform::folderEntryNames(check.itemFolder.get(), entries))
        return leave("the item folder cannot be read");
    std::size_t recordedEntries = 0;
    for (const std::string &entry : entries)
        recordedEntries += recordedPaths.contains(folderPath / entry) ? 1 : 0;
    const bool folderRecorded = std::any_of(
        recordedPaths.begin(), recordedPaths.end(),
        [&](const std::filesystem::path &path) { return path.parent_path() == folderPath; });
    if (folderRecorded) {
        // The quarantine ended with its record; only the note was left.
        if (recordedEntries != entries.size())
            return leave("the item folder holds a recorded item and more");
        check.action = Action::settle;
        return check;
    }
    if (entries.empty()) {
        check.action = Action::settle; // ended before the move
        return check;
    }
    if (entries.size() > 1)
        return leave("the item folder holds more than one entry");
    if (entries.front() != original.filename().native())
        return leave("the item's name is not the original path's last name");
    check.itemName = entries.front();

    // Where it goes: judged as a quarantine judges the item it takes.
    try {
        check.original = openJudgedItem(original);
    } catch (const QuarantineEngineError &) {
        return leave("the original path is protected or Sorrel's own");
    } catch (const std::system_error &error) {
        return leave("the original path's folder cannot be opened: " +
                     SorrelPlatform::describeError(error.code()));
    }
    struct stat status;
    if (fstatat(check.original.entry.folder, check.original.entry.name.c_str(), &status,
                AT_SYMLINK_NOFOLLOW) == 0)
        return leave("something else is at the original path");
    check.action = Action::moveBack;
    return check;
}
} // namespace SorrelApp
