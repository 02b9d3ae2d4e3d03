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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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
    std::error_code error;
    std::filesystem::create_directories(m_quarantineRoot, error);
    if (!error && !std::filesystem::is_directory(m_quarantineRoot, error) && !error)
        error = std::make_error_code(std::errc::not_a_directory);
    if (error)
        throw std::system_error(error);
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
    for (const auto &note : SorrelPlatform::listDirectory(m_quarantineRoot)) {
        if (!note.facts.isRegular() || !note.name.ends_with(pendingNoteSuffix))
            continue;
        const std::string folderName =
            note.name.substr(0, note.name.size() - pendingNoteSuffix.size());
        const std::filesystem::path original =
            SorrelPlatform::readSmallFile(note.path, 64 * 1024).value_or(std::string());
        const SorrelPlatform::UniqueFd root(
            open(m_quarantineRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        const SorrelPlatform::UniqueFd itemFolder(
            root ? openat(root.get(), folderName.c_str(),
                          O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                 : -1);
        bool settled = true;
        for (const auto &entry : SorrelPlatform::listDirectory(m_quarantineRoot / folderName)) {
            if (recorded.contains(entry.path))
                continue;
            // The item moved in but was never recorded: it goes back where it was, as a
            // quarantine that fails after the move puts it back.
            SorrelPlatform::OpenedEntry to;
            std::error_code error;
            const bool free = itemFolder && original.is_absolute() && original.has_filename() &&
                              original.filename() == entry.name && !entryExists(original);
            if (free)
                std::filesystem::create_directories(original.parent_path(), error);
            if (!free || error || SorrelPlatform::openEntry(original, to) ||
                m_moveStep({.folder = itemFolder.get(), .name = entry.name, .path = entry.path},
                           to.entry))
                settled = false;
        }
        if (!settled)
            continue;
        if (root) {
            unlinkat(root.get(), folderName.c_str(), AT_REMOVEDIR); // only when empty
            unlinkat(root.get(), note.name.c_str(), 0);
        }
    }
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
    if (isRefused(source))
        throw QuarantineEngineError(Case::protectedPath);
    // From here on the item is reached only through its folder as opened now, and judged
    // again on where that folder really is: a folder swapped for a link afterwards cannot
    // send the move elsewhere.
    SorrelPlatform::OpenedEntry from;
    if (const std::error_code error = SorrelPlatform::openEntry(source, from)) {
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
            throw QuarantineEngineError(Case::sourceMissing);
        throw std::system_error(error);
    }
    const std::filesystem::path realFolder = SorrelPlatform::descriptorPath(from.folder.get());
    if (realFolder.empty() || isRefused(realFolder / from.entry.name))
        throw QuarantineEngineError(Case::protectedPath);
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
    if (mkdirat(root.get(), folderName.c_str(), 0777) != 0)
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
    std::error_code error;
    std::filesystem::create_directories(original.parent_path(), error);
    if (error)
        throw std::system_error(error);
    SorrelPlatform::OpenedEntry to;
    if (const std::error_code openError = SorrelPlatform::openEntry(original, to))
        throw std::system_error(openError);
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
    if (!m_auditLog)
        return;
    try {
        m_auditLog->append(SorrelPersistence::AuditLogEntry{.id = Uuid::generate(),
                                                            .occurredAt = now(),
                                                            .eventType = eventType,
                                                            .subjectID = subjectID.toText(),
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
