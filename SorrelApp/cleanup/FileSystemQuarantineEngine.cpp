#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"

#include "SorrelApp/cleanup/ProtectedPathRegistry.h"
#include "SorrelApp/cleanup/QuarantineChecksum.h"
#include "SorrelApp/cleanup/QuarantineDescription.h"
#include "SorrelApp/cleanup/QuarantineEngineError.h"
#include "SorrelApp/cleanup/QuarantineJournal.h"
#include "SorrelApp/cleanup/QuarantinePlaces.h"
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

bool entryExists(const std::filesystem::path &path)
{
    return SorrelPlatform::fileFacts(path).has_value();
}

// Removes an item's note when its operation ends, whichever way, unless it is kept for the next
// start to finish.
struct NoteRemoval
{
    int root;
    std::string name;
    bool kept = false;
    void keep() { kept = true; }
    ~NoteRemoval()
    {
        if (!kept)
            unlinkat(root, name.c_str(), 0);
    }
};

// The error of a copy that is not the item it was made of.
class CopyMismatchCategory final : public std::error_category
{
public:
    const char *name() const noexcept override { return "quarantine copy"; }
    std::string message(int) const override
    {
        return "the copy made to restore it does not match the quarantined item";
    }
};

// Whether `copy`, made of the quarantined `source`, is the item the record holds: it gives the
// recorded checksum, or, when the quarantined copy itself no longer does (a damaged block, a
// time changed inside it), the checksum the quarantined copy gives now, so that what the
// quarantine holds can always come back. A record without a checksum has nothing to compare.
bool copyMatches(const std::string &recorded, const std::filesystem::path &source,
                 const std::filesystem::path &copy)
{
    if (recorded.empty())
        return true;
    try {
        const std::string copied = quarantineChecksumOfCopy(copy, source);
        if (copied == recorded)
            return true;
        const std::string held = quarantineChecksum(source);
        return !copied.empty() && held != recorded && copied == held;
    } catch (...) {
        return false;
    }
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
    Clock clock, RemoveStep removeStep, SorrelPlatform::ChangeHook beforeChange,
    SorrelPlatform::FlushStep flush)
    : m_quarantineRoot(cleanPath(quarantineRoot.value_or(defaultQuarantineRoot()))),
      m_supportFolder(cleanPath(SorrelPlatform::sorrelSupportDirectory())),
      m_store(std::move(store)), m_auditLog(std::move(auditLog)), m_retentionDays(retentionDays),
      m_moveStep(std::move(moveStep)), m_clock(std::move(clock)),
      m_removeStep(std::move(removeStep)), m_beforeChange(std::move(beforeChange)),
      m_flush(std::move(flush))
{
    if (!m_moveStep)
        m_moveStep = SorrelPlatform::moveEntry;
    if (!m_flush)
        m_flush = SorrelPlatform::flushToDisk;
    if (!m_clock)
        m_clock = [] { return std::chrono::system_clock::now(); };
    if (!m_removeStep) {
        m_removeStep = [hook = m_beforeChange](const EntryAt &entry) {
            return SorrelPlatform::removeTree(entry, hook);
        };
    }
    // What is quarantined must not become readable by others once moved in.
    if (auto failure = SorrelPlatform::createPrivateFolder(m_quarantineRoot))
        throw std::system_error(std::make_error_code(std::errc::permission_denied), *failure);
    recoverInterruptedQuarantines();
}

std::error_code FileSystemQuarantineEngine::writePhase(int root, const std::string &folderName,
                                                       const QuarantineJournal &journal) const
{
    const std::string noteName = folderName + std::string(pendingNoteSuffix);
    const std::error_code error = writeJournal(root, noteName, journal, m_flush, m_beforeChange);
    recordPhase(noteName, journal, !error);
    return error;
}

void FileSystemQuarantineEngine::recordPhase(const std::string &noteName,
                                             const QuarantineJournal &journal, bool written) const
{
    recordAudit(std::string(phaseEvent),
                journal.record ? std::optional(journal.record->toText()) : std::nullopt,
                {{"note", noteName},
                 {"operation", toText(journal.operation)},
                 {"phase", toText(journal.phase)},
                 {"step", toText(journal.step)},
                 {"written", written}});
}

void FileSystemQuarantineEngine::removeNote(int root, const std::string &folderName) const
{
    announce();
    unlinkat(root, (folderName + std::string(pendingNoteSuffix)).c_str(), 0);
}

void FileSystemQuarantineEngine::removeDescription(int root, const std::string &folderName) const
{
    announce();
    unlinkat(root, (folderName + std::string(QuarantineDescription::suffix)).c_str(), 0);
}

SorrelPlatform::MoveSteps
FileSystemQuarantineEngine::moveSteps(SorrelPlatform::PhaseHook enterPhase,
                                      SorrelPlatform::CopyCheck checkCopy) const
{
    return {.rename = SorrelPlatform::renameWithoutReplacing,
            .copy = {},
            .beforeChange = m_beforeChange,
            .enterPhase = std::move(enterPhase),
            .flush = m_flush,
            .checkCopy = std::move(checkCopy)};
}

std::error_code FileSystemQuarantineEngine::copyMismatchError()
{
    static const CopyMismatchCategory category;
    return {1, category};
}

void FileSystemQuarantineEngine::announce() const
{
    if (m_beforeChange)
        m_beforeChange();
}

bool FileSystemQuarantineEngine::isRefused(const std::filesystem::path &path) const
{
    return isRefusedPlace(path, m_supportFolder, m_quarantineRoot);
}

bool FileSystemQuarantineEngine::isRefusedItem(
    const std::filesystem::path &path, const ProtectedPathRegistry::ProtectionCheck &check) const
{
    return isRefused(path) || check.holdsProtected(path);
}

SorrelPlatform::OpenedEntry FileSystemQuarantineEngine::openJudgedItem(
    const std::filesystem::path &path, const ProtectedPathRegistry::ProtectionCheck &check) const
{
    if (isRefusedItem(path, check))
        throw QuarantineEngineError(Case::protectedPath);
    SorrelPlatform::OpenedEntry opened;
    if (const std::error_code error = SorrelPlatform::openEntry(path, opened))
        throw std::system_error(error);
    const std::filesystem::path realFolder = SorrelPlatform::descriptorPath(opened.folder.get());
    if (realFolder.empty() || isRefusedItem(realFolder / opened.entry.name, check))
        throw QuarantineEngineError(Case::protectedPath);
    return opened;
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
    recoverOnce();
    const SorrelPlatform::OpenedEntry quarantined = openQuarantined(item);
    const std::filesystem::path &original = item.originalPath;
    if (entryExists(original))
        throw QuarantineEngineError(Case::restoreDestinationOccupied);
    if (!original.is_absolute() || !original.has_filename())
        throw std::system_error(std::make_error_code(std::errc::invalid_argument));
    if (isRefused(original))
        throw QuarantineEngineError(Case::protectedPath);
    const SorrelPlatform::UniqueFd root(
        open(m_quarantineRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root)
        throw std::system_error(errno, std::generic_category());
    const std::string folderName = item.quarantinedPath.parent_path().filename().native();
    // The journal says, before each phase, how far the restore has gone: a restore ended
    // before the item is whole at its place leaves it listed, one ended after is finished.
    QuarantineJournal journal{.operation = QuarantineJournal::Operation::restore,
                              .phase = QuarantineJournal::Phase::restoring,
                              .record = item.id,
                              .identity =
                                  identityAt(quarantined.entry.folder, quarantined.entry.name),
                              .originalPath = original};
    if (const std::error_code error = writePhase(root.get(), folderName, journal))
        throw std::system_error(error);
    NoteRemoval removeNote{root.get(), folderName + std::string(pendingNoteSuffix)};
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
    // First under a temporary name beside its place (across file systems a copy, checked, then
    // the quarantined copy removed), then renamed into place whole: a partial copy never stands
    // under the user's name.
    const std::string temporaryName = restoreTemporaryName(folderName);
    const EntryAt temporary{.folder = to.entry.folder,
                            .name = temporaryName,
                            .path = original.parent_path() / temporaryName};
    journal.temporary = temporary.name;
    if (const std::error_code error = writePhase(root.get(), folderName, journal))
        throw std::system_error(error);
    // A copy between file systems must be the item the quarantine recorded before the
    // quarantined copy may go.
    const auto checkCopy = [&item](const EntryAt &source, const EntryAt &copy) {
        return copyMatches(item.checksum, source.path, copy.path) ? std::error_code{}
                                                                  : copyMismatchError();
    };
    // The copy is journaled by its identity, so that the next start acts only on what this
    // restore made: once complete, and a folder's as soon as it stands, before anything is
    // written into it.
    SorrelPlatform::MoveSteps steps = moveSteps(
        [&](SorrelPlatform::MovePhase phase) {
            journal.step = stepOf(phase);
            if (phase == SorrelPlatform::MovePhase::copied)
                journal.placed = identityAt(temporary.folder, temporary.name);
            writePhase(root.get(), folderName, journal);
        },
        checkCopy);
    steps.beforeChange = [&, announceChange = steps.beforeChange] {
        if (journal.step == QuarantineJournal::Step::copying && !journal.placed) {
            journal.placed = identityAt(temporary.folder, temporary.name);
            if (journal.placed)
                writePhase(root.get(), folderName, journal);
        }
        if (announceChange)
            announceChange();
    };
    std::error_code moveError = m_moveStep(quarantined.entry, temporary, steps);
    if (moveError == std::errc::file_exists)
        throw QuarantineEngineError(Case::restoreDestinationOccupied);
    if (moveError)
        throw std::system_error(moveError);
    journal.phase = QuarantineJournal::Phase::placing;
    journal.step = QuarantineJournal::Step::none;
    journal.placed = identityAt(temporary.folder, temporary.name);
    writePhase(root.get(), folderName, journal);
    announce();
    moveError = SorrelPlatform::renameWithoutReplacing(temporary, to.entry);
    if (moveError) {
        // Something took its place meanwhile: the item goes back into the quarantine.
        announce();
        if (m_moveStep(temporary, quarantined.entry, moveSteps({})))
            removeNote.keep(); // the next start settles it
        if (moveError == std::errc::file_exists)
            throw QuarantineEngineError(Case::restoreDestinationOccupied);
        throw std::system_error(moveError);
    }

    // In place on the disk before the record says so.
    SorrelPlatform::flushFolder(to.entry.folder, m_flush);
    journal.phase = QuarantineJournal::Phase::inPlace;
    writePhase(root.get(), folderName, journal);
    try {
        announce();
        m_store->markRestored(item.id, now());
    } catch (...) {
        // The record still lists the item: it goes back where the record says it is.
        journal.phase = QuarantineJournal::Phase::returning;
        writePhase(root.get(), folderName, journal);
        if (m_moveStep(to.entry, quarantined.entry, moveSteps([&](SorrelPlatform::MovePhase phase) {
                           journal.step = stepOf(phase);
                           writePhase(root.get(), folderName, journal);
                       })))
            removeNote.keep(); // the next start settles it
        throw;
    }
    removeDescription(root.get(), folderName);
    announce(); // the note goes next
    recordAudit("restore", item.id, {{"originalPath", original.native()}});
}

void FileSystemQuarantineEngine::permanentlyDelete(const QuarantineItem &item) const
{
    std::lock_guard lock(m_mutex);
    recoverOnce();
    const SorrelPlatform::OpenedEntry quarantined = openQuarantined(item);
    const SorrelPlatform::UniqueFd root(
        open(m_quarantineRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root)
        throw std::system_error(errno, std::generic_category());
    const std::string folderName = item.quarantinedPath.parent_path().filename().native();
    // Once the erase has started, the next start finishes it: a half-erased item is no
    // version of the item.
    const QuarantineJournal journal{.operation = QuarantineJournal::Operation::erase,
                                    .phase = QuarantineJournal::Phase::erasing,
                                    .record = item.id,
                                    .originalPath = item.originalPath};
    if (const std::error_code error = writePhase(root.get(), folderName, journal))
        throw std::system_error(error);
    NoteRemoval removeNote{root.get(), folderName + std::string(pendingNoteSuffix)};
    // Makes read-only folders of the item writable on the way, inside the item only.
    if (const std::error_code error = m_removeStep(quarantined.entry)) {
        // Whatever was removed is gone: the next start removes the rest.
        removeNote.keep();
        throw std::system_error(error);
    }
    try {
        announce();
        m_store->markPermanentlyDeleted(item.id, now());
    } catch (...) {
        removeNote.keep();
        throw;
    }
    removeDescription(root.get(), folderName);
    announce(); // the note goes next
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
    SorrelPersistence::AuditLogEntry entry{.id = Uuid::generate(),
                                           .occurredAt = now(),
                                           .eventType = eventType,
                                           .subjectID = std::move(subjectID),
                                           .detail = auditDetail(detail)};
    if (m_auditBatch) {
        m_auditBatch->push_back(std::move(entry));
        return;
    }
    try {
        m_auditLog->append(entry);
    } catch (...) {
        // The log is a record of what happened; the operation itself succeeded.
    }
}

void FileSystemQuarantineEngine::writeAuditBatch() const
{
    if (!m_auditBatch || m_auditBatch->empty())
        return;
    try {
        m_auditLog->appendAll(*m_auditBatch);
    } catch (...) {
        // As for one entry: the operations it tells of have happened.
    }
    m_auditBatch->clear();
}

Timestamp FileSystemQuarantineEngine::now() const
{
    // Stored times keep milliseconds; an item read back then equals the one returned.
    return std::chrono::floor<std::chrono::milliseconds>(m_clock());
}

} // namespace SorrelApp
