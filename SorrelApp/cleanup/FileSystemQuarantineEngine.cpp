#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"

#include "SorrelApp/cleanup/ProtectedPathRegistry.h"
#include "SorrelApp/cleanup/QuarantineChecksum.h"
#include "SorrelApp/cleanup/QuarantineEngineError.h"
#include "core/Json.h"
#include "persistence/DatabaseError.h"
#include "platform/DirectoryWalker.h"
#include "platform/FileFacts.h"
#include "platform/FileMove.h"
#include "platform/Paths.h"
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <exception>
#include <set>
#include <utility>

namespace SorrelApp {

using SorrelCore::QuarantineItem;
using SorrelCore::QuarantineResult;
using SorrelCore::ScanItem;
using SorrelCore::Timestamp;
using SorrelCore::Uuid;
using SorrelPlatform::EntryAt;

namespace {

using Case = QuarantineEngineError::Case;

// The failure of one item, with the reason already written out.
class ItemFailure final : public std::exception
{
public:
    explicit ItemFailure(std::string reason) : m_reason(std::move(reason)) {}
    const char *what() const noexcept override { return m_reason.c_str(); }

private:
    std::string m_reason;
};

// The text form of an error for a failure reason: the case name of the engine's own errors,
// the case and message of a database error, the platform's description of a file-system
// error.
std::string reasonOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error &systemError) {
        return SorrelPlatform::describeError(systemError.code());
    } catch (const std::exception &other) {
        return other.what();
    } catch (...) {
        return "unknown error";
    }
}

bool entryExists(const std::filesystem::path &path)
{
    return SorrelPlatform::fileFacts(path).has_value();
}

// The path as an absolute location without "." or ".." components or a trailing "/".
std::filesystem::path cleanPath(const std::filesystem::path &path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    std::filesystem::path normal = (error ? path : absolute).lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

// Removes an item's note when the item's quarantine ends, whichever way.
struct NoteRemoval
{
    int root;
    std::string name;
    ~NoteRemoval() { unlinkat(root, name.c_str(), 0); }
};

std::string keptAt(const std::filesystem::path &path)
{
    return " (kept in the quarantine at " + path.native() + ")";
}

} // namespace

std::filesystem::path FileSystemQuarantineEngine::defaultQuarantineRoot()
{
    return SorrelPlatform::sorrelSupportDirectory() / "Quarantine";
}

FileSystemQuarantineEngine::FileSystemQuarantineEngine(
    std::shared_ptr<SorrelPersistence::QuarantineStore> store,
    std::shared_ptr<SorrelPersistence::AuditLogStore> auditLog,
    std::optional<std::filesystem::path> quarantineRoot, int retentionDays, MoveStep moveStep,
    Clock clock, RemoveStep removeStep)
    : m_quarantineRoot(cleanPath(quarantineRoot.value_or(defaultQuarantineRoot()))),
      m_supportFolder(cleanPath(SorrelPlatform::sorrelSupportDirectory())),
      m_store(std::move(store)), m_auditLog(std::move(auditLog)), m_retentionDays(retentionDays),
      m_moveStep(std::move(moveStep)), m_clock(std::move(clock)),
      m_removeStep(std::move(removeStep))
{
    if (!m_moveStep) {
        m_moveStep = [](const EntryAt &source, const EntryAt &destination) {
            return SorrelPlatform::moveEntry(source, destination);
        };
    }
    if (!m_clock)
        m_clock = [] { return std::chrono::system_clock::now(); };
    if (!m_removeStep)
        m_removeStep = [](const EntryAt &entry) { return SorrelPlatform::removeTree(entry); };
    // What is quarantined must not become readable by others once moved in.
    if (auto failure = SorrelPlatform::createPrivateFolder(m_quarantineRoot))
        throw std::system_error(std::make_error_code(std::errc::permission_denied), *failure);
    recoverInterruptedQuarantines();
}

void FileSystemQuarantineEngine::recoverInterruptedQuarantines() const
{
    std::lock_guard lock(m_mutex);
    std::set<std::filesystem::path> recorded;
    try {
        for (const QuarantineItem &item : m_store->activeItems())
            recorded.insert(item.quarantinedPath);
    } catch (...) {
        return; // without the records nothing can be told apart
    }
    const SorrelPlatform::UniqueFd root(
        open(m_quarantineRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    if (!root || SorrelPlatform::folderEntryNames(root.get(), names))
        return;
    for (const std::string &name : names) {
        if (name.ends_with(pendingNoteSuffix))
            recoverFromNote(root.get(), name, recorded);
    }
}

void FileSystemQuarantineEngine::recoverFromNote(
    int root, const std::string &noteName,
    const std::set<std::filesystem::path> &recordedPaths) const
{
    using Action = PendingNoteCheck::Action;
    std::string contents;
    std::string reason;
    {
        // Read as a regular file of at most a path's length, never through a link.
        const SorrelPlatform::UniqueFd note(
            openat(root, noteName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status;
        if (!note || fstat(note.get(), &status) != 0 || !S_ISREG(status.st_mode))
            reason = "the note is not a regular file";
        else if (status.st_size > PATH_MAX)
            reason = "the note is longer than any path";
        else {
            contents.resize(static_cast<std::size_t>(status.st_size));
            if (pread(note.get(), contents.data(), contents.size(), 0) !=
                static_cast<ssize_t>(contents.size()))
                reason = "the note cannot be read";
        }
    }
    PendingNoteCheck check;
    if (reason.empty())
        check = checkPendingNote(noteName, contents, recordedPaths);
    else
        check.reason = reason;
    const std::string folderName = noteName.substr(0, noteName.size() - pendingNoteSuffix.size());
    if (check.action == Action::moveBack) {
        const EntryAt item{.folder = check.itemFolder.get(),
                           .name = check.itemName,
                           .path = m_quarantineRoot / folderName / check.itemName};
        if (const std::error_code error = m_moveStep(item, check.original.entry)) {
            check.action = Action::leave;
            check.reason =
                "the item could not be moved back: " + SorrelPlatform::describeError(error);
        }
    }
    if (check.action == Action::leave) {
        nlohmann::json detail{{"note", noteName}, {"reason", check.reason}};
        if (check.originalPath)
            detail["originalPath"] = check.originalPath->native();
        recordAudit(std::string(noteRefusedEvent), std::nullopt, detail);
        return;
    }
    unlinkat(root, folderName.c_str(), AT_REMOVEDIR); // only when empty
    unlinkat(root, noteName.c_str(), 0);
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
    if (contents.empty() || contents.size() >= PATH_MAX)
        return leave("the original path is empty or too long");
    if (!original.is_absolute() || !original.has_filename() || cleanPath(original) != original)
        return leave("the original path is not an absolute path to a named entry");
    for (const std::filesystem::path &component : original.relative_path()) {
        if (component.native().size() > NAME_MAX)
            return leave("the original path has a name longer than the system allows");
    }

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

QuarantineResult FileSystemQuarantineEngine::quarantine(const std::vector<ScanItem> &items) const
{
    std::lock_guard lock(m_mutex);
    QuarantineResult result;
    for (const ScanItem &item : items) {
        try {
            QuarantineItem quarantined = quarantineOne(item);
            recordAudit("quarantine", quarantined.id,
                        {{"originalPath", quarantined.originalPath.native()},
                         {"categoryID", item.categoryID},
                         {"sizeBytes", item.sizeBytes}});
            result.quarantined.push_back(std::move(quarantined));
        } catch (...) {
            result.failed.push_back({.item = item, .reason = reasonOf(std::current_exception())});
        }
    }
    return result;
}

QuarantineItem FileSystemQuarantineEngine::quarantineOne(const ScanItem &item) const
{
    // An empty path would otherwise stand for the working folder.
    if (item.path.empty())
        throw QuarantineEngineError(Case::sourceMissing);
    const std::filesystem::path source = cleanPath(item.path);
    // From here on the item is reached only through its folder as opened now: a folder
    // swapped for a link afterwards cannot send the move elsewhere.
    SorrelPlatform::OpenedEntry from;
    try {
        from = openJudgedItem(source);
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

    const std::string folderName = Uuid::generate().toText();
    const SorrelPlatform::UniqueFd root(
        open(m_quarantineRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root)
        throw std::system_error(errno, std::generic_category());
    // Until the item is recorded (or has failed), a note beside its folder, written before the
    // folder is made, says where it came from: a process ended at any step in between leaves
    // nothing that the next start cannot put back.
    const std::string noteName = folderName + std::string(pendingNoteSuffix);
    {
        const SorrelPlatform::UniqueFd note(
            openat(root.get(), noteName.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        const std::string &bytes = source.native();
        if (!note ||
            write(note.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            const int error = errno;
            unlinkat(root.get(), noteName.c_str(), 0);
            throw std::system_error(error, std::generic_category());
        }
    }
    const NoteRemoval removeNote{root.get(), noteName};
    if (mkdirat(root.get(), folderName.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category());
    const SorrelPlatform::UniqueFd itemFolder(
        openat(root.get(), folderName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!itemFolder)
        throw std::system_error(errno, std::generic_category());
    const std::filesystem::path destination = m_quarantineRoot / folderName / from.entry.name;
    const EntryAt quarantinedEntry{
        .folder = itemFolder.get(), .name = from.entry.name, .path = destination};

    if (const std::error_code moveError = m_moveStep(from.entry, quarantinedEntry)) {
        std::string reason = SorrelPlatform::describeError(moveError);
        // The move may leave a complete copy while the source could not be fully removed: the
        // copy is then the one whole version of the item.
        if (fstatat(itemFolder.get(), from.entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            reason += keptAt(destination);
        throw ItemFailure(reason);
    }

    try {
        std::string checksum = quarantineChecksum(destination);
        const Timestamp now = this->now();
        QuarantineItem quarantined{
            .id = Uuid::generate(),
            .originalPath = source,
            .quarantinedPath = destination,
            .categoryID = item.categoryID,
            .sizeBytes = item.sizeBytes,
            .checksum = std::move(checksum),
            .quarantinedAt = now,
            .retentionExpiresAt =
                now + std::chrono::seconds(std::int64_t{m_retentionDays} * 86'400),
        };
        m_store->save(quarantined);
        return quarantined;
    } catch (...) {
        // Nothing records the item: it goes back where it was.
        const std::string reason = reasonOf(std::current_exception());
        throw ItemFailure(reason + moveBack(quarantinedEntry, from.entry));
    }
}

bool FileSystemQuarantineEngine::isRefused(const std::filesystem::path &path) const
{
    return ProtectedPathRegistry::isProtected(path) ||
           ProtectedPathRegistry::overlaps(path, m_supportFolder) ||
           ProtectedPathRegistry::overlaps(path, m_quarantineRoot);
}

bool FileSystemQuarantineEngine::isRefusedItem(const std::filesystem::path &path) const
{
    return isRefused(path) || ProtectedPathRegistry::holdsProtected(path);
}

SorrelPlatform::OpenedEntry
FileSystemQuarantineEngine::openJudgedItem(const std::filesystem::path &path) const
{
    if (isRefusedItem(path))
        throw QuarantineEngineError(Case::protectedPath);
    SorrelPlatform::OpenedEntry opened;
    if (const std::error_code error = SorrelPlatform::openEntry(path, opened))
        throw std::system_error(error);
    const std::filesystem::path realFolder = SorrelPlatform::descriptorPath(opened.folder.get());
    if (realFolder.empty() || isRefusedItem(realFolder / opened.entry.name))
        throw QuarantineEngineError(Case::protectedPath);
    return opened;
}

std::string FileSystemQuarantineEngine::moveBack(const EntryAt &quarantined,
                                                 const EntryAt &original) const
{
    if (!m_moveStep(quarantined, original))
        return {};
    return keptAt(quarantined.path);
}

SorrelPlatform::OpenedEntry
FileSystemQuarantineEngine::openQuarantined(const QuarantineItem &item) const
{
    const std::filesystem::path &path = item.quarantinedPath;
    const QuarantineEngineError missing(Case::quarantinedFileMissing);
    // Only root/<item folder>/<name>, written plainly, with a real folder in the middle.
    if (!path.is_absolute() || !path.has_filename() || path.lexically_normal() != path)
        throw missing;
    const std::filesystem::path itemFolder = path.parent_path();
    if (itemFolder.parent_path() != m_quarantineRoot || !itemFolder.has_filename())
        throw missing;
    // Inside the quarantine no link is ever followed.
    const SorrelPlatform::UniqueFd root(
        open(m_quarantineRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root)
        throw missing;
    SorrelPlatform::OpenedEntry opened;
    opened.folder.reset(openat(root.get(), itemFolder.filename().c_str(),
                               O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.folder)
        throw missing;
    opened.entry =
        EntryAt{.folder = opened.folder.get(), .name = path.filename().native(), .path = path};
    struct stat status;
    if (fstatat(opened.entry.folder, opened.entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        throw missing;
    return opened;
}

void FileSystemQuarantineEngine::restore(const QuarantineItem &item) const
{
    std::lock_guard lock(m_mutex);
    const SorrelPlatform::OpenedEntry quarantined = openQuarantined(item);
    const std::filesystem::path &original = item.originalPath;
    if (entryExists(original))
        throw QuarantineEngineError(Case::restoreDestinationOccupied);
    if (!original.is_absolute() || !original.has_filename())
        throw std::system_error(std::make_error_code(std::errc::invalid_argument));
    if (isRefused(original))
        throw QuarantineEngineError(Case::protectedPath);
    // Missing folders are made one at a time below the deepest one that exists, judged where
    // that one really is before anything is made: a folder replaced by a link into a protected
    // place cannot have folders made, or the item put, inside it.
    SorrelPlatform::OpenedEntry to;
    if (const std::error_code openError = SorrelPlatform::openEntryMakingFolders(
            original, [this](const std::filesystem::path &place) { return !isRefused(place); },
            to)) {
        if (openError == std::errc::operation_not_permitted)
            throw QuarantineEngineError(Case::protectedPath);
        throw std::system_error(openError);
    }
    if (const std::error_code moveError = m_moveStep(quarantined.entry, to.entry))
        throw std::system_error(moveError);
    try {
        m_store->markRestored(item.id, now());
    } catch (...) {
        // The record still lists the item: it goes back where the record says it is.
        m_moveStep(to.entry, quarantined.entry);
        throw;
    }
    recordAudit("restore", item.id, {{"originalPath", original.native()}});
}

void FileSystemQuarantineEngine::permanentlyDelete(const QuarantineItem &item) const
{
    std::lock_guard lock(m_mutex);
    const SorrelPlatform::OpenedEntry quarantined = openQuarantined(item);
    // Makes read-only folders of the item writable on the way, inside the item only.
    if (const std::error_code error = m_removeStep(quarantined.entry))
        throw std::system_error(error);
    m_store->markPermanentlyDeleted(item.id, now());
    recordAudit("permanentDelete", item.id, {{"quarantinedPath", item.quarantinedPath.native()}});
}

std::string FileSystemQuarantineEngine::auditDetail(const nlohmann::json &detail)
{
    const std::string compact = SorrelCore::dumpJson(detail);
    // Outside strings these objects hold no "/", so every one of them is inside a string.
    std::string escaped;
    escaped.reserve(compact.size() + 16);
    for (const char character : compact) {
        if (character == '/')
            escaped += '\\';
        escaped += character;
    }
    return escaped;
}

void FileSystemQuarantineEngine::recordAudit(const std::string &eventType, const Uuid &subjectID,
                                             const nlohmann::json &detail) const
{
    recordAudit(eventType, subjectID.toText(), detail);
}

void FileSystemQuarantineEngine::recordAudit(const std::string &eventType,
                                             std::optional<std::string> subjectID,
                                             const nlohmann::json &detail) const
{
    if (!m_auditLog)
        return;
    try {
        m_auditLog->append(SorrelPersistence::AuditLogEntry{.id = Uuid::generate(),
                                                            .occurredAt = now(),
                                                            .eventType = eventType,
                                                            .subjectID = std::move(subjectID),
                                                            .detail = auditDetail(detail)});
    } catch (...) {
        // The log is a record of what happened; the operation itself succeeded.
    }
}

Timestamp FileSystemQuarantineEngine::now() const
{
    // Stored times keep milliseconds; an item read back then equals the one returned.
    return std::chrono::floor<std::chrono::milliseconds>(m_clock());
}

} // namespace SorrelApp
