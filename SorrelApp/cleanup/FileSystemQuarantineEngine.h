#pragma once

#include "SorrelApp/cleanup/ProtectedPathRegistry.h"
#include "SorrelApp/cleanup/QuarantineJournal.h"
#include "core/QuarantineEngine.h"
#include "core/Timestamp.h"
#include "persistence/AuditLogStore.h"
#include "persistence/QuarantineStore.h"
#include "platform/FileMove.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

namespace SorrelApp {

// Moves items into the quarantine folder, one item folder each (named with a new upper-case
// UUID, holding the item under its own name), records them in the quarantine store with a
// checksum and a retention end, and puts them back or erases them on request. Every step is
// written to the audit log when there is one.
//
// The public operations hold one lock for their whole run, so they never interleave; call
// them from a worker thread. Nothing the engine does can lose a user's file: moves never
// replace an existing entry, a failure after the move puts the item back where it was, the
// application's own data folder and the quarantine are refused, and restore and erase act
// only on paths inside the quarantine folder.
class FileSystemQuarantineEngine final : public SorrelCore::QuarantineEngine
{
public:
    // Moves a file, folder or link, named in its open folder, to a destination that must not
    // exist; an empty error code on success. When it fails, the item is whole at its source and
    // nothing is at the destination, or, when it says so by leaving something there, that is a
    // complete copy. `steps` are the steps the engine asks of the move: its change and phase
    // notices (the engine writes each phase of a move between file systems to the item's journal
    // before it starts), its flush, and for a restore the check of a copy against the checksum
    // the quarantine stored. The default is SorrelPlatform::moveEntry with them.
    using MoveStep = std::function<std::error_code(const SorrelPlatform::EntryAt &source,
                                                   const SorrelPlatform::EntryAt &destination,
                                                   const SorrelPlatform::MoveSteps &steps)>;
    // Removes a tree named in its open folder, following no link; an empty error code on
    // success.
    using RemoveStep = std::function<std::error_code(const SorrelPlatform::EntryAt &entry)>;
    using Clock = std::function<SorrelCore::Timestamp()>;

    // The folder of the quarantine under Sorrel's support folder: "com.quillmere.Sorrel/
    // Quarantine" in the user's application-support folder.
    static std::filesystem::path defaultQuarantineRoot();

    // The suffix of the note that stands beside an item folder while an operation on its item
    // is under way: "<item folder name>.pending", a journal (QuarantineJournal) of the
    // operation, its original path and the phase it has reached, rewritten before each phase
    // starts. The note goes when the operation has ended, whichever way; one that is left tells
    // of a process that ended in the middle, and start-up recovery finishes or undoes its
    // operation from it.
    static constexpr std::string_view pendingNoteSuffix = ".pending";

    // The audit events of the journal: a phase an operation starts ("operation", "phase",
    // "step", "note"), and a step start-up recovery takes ("operation", "phase", "step",
    // "note", "action").
    static constexpr std::string_view phaseEvent = "quarantinePhase";
    static constexpr std::string_view recoveryEvent = "quarantineRecovery";

    // The audit event of an item that start-up found in the quarantine without a record and
    // recorded again from its description; its detail names the description ("description"),
    // the original path ("originalPath") and the quarantined path ("quarantinedPath").
    static constexpr std::string_view relistedEvent = "quarantineRelisted";
    // The audit event of an item folder that no record lists and no usable description tells
    // of; its detail names the folder ("itemFolder") and why ("reason"). It is left untouched.
    static constexpr std::string_view unlistedEvent = "quarantineItemUnlisted";

    // The audit event of a note that start-up recovery left alone; its detail names the note
    // ("note"), the original path it holds when it could be read ("originalPath") and why
    // ("reason").
    static constexpr std::string_view noteRefusedEvent = "pendingNoteRefused";

    // Creates the quarantine folder (`quarantineRoot`, else defaultQuarantineRoot()) with its
    // missing parents, only its owner may enter it (0700, wider bits of an existing one taken
    // back, a link there refused), then settles what a process that ended in the middle of a
    // quarantine left (see recoverInterruptedQuarantines). Throws std::system_error when the
    // folder cannot be made. `auditLog` may be null (then nothing is logged). The move step
    // defaults to the platform's move, which copies across file systems; the clock to the system
    // clock; the remove step to the platform's descriptor-relative removal. `beforeChange` is
    // called before each change the engine makes on disk or in the store (each journal write,
    // folder made, entry copied, renamed or removed by the default steps, record written), so
    // that a test can end the process at any one of them. Every flush to the disk (of a journal,
    // a description, a moved or copied item and the folders whose entries changed) goes through
    // `flush` (SorrelPlatform::flushToDisk unless given).
    FileSystemQuarantineEngine(std::shared_ptr<SorrelPersistence::QuarantineStore> store,
                               std::shared_ptr<SorrelPersistence::AuditLogStore> auditLog,
                               std::optional<std::filesystem::path> quarantineRoot = std::nullopt,
                               int retentionDays = 30, MoveStep moveStep = {}, Clock clock = {},
                               RemoveStep removeStep = {},
                               SorrelPlatform::ChangeHook beforeChange = {},
                               SorrelPlatform::FlushStep flush = {});

    const std::filesystem::path &quarantineRoot() const { return m_quarantineRoot; }

    // Quarantines the items of one request; each ends up quarantined (moved, checksummed,
    // described, saved, logged) or failed with a reason: "protectedPath" (a protected location,
    // inside one or holding one, or the application's own data or quarantine, judged on the path as
    // written and on where its folder really is once opened; the entry is then moved relative to
    // that open folder, so nothing swapped into the path afterwards can be moved), "sourceMissing",
    // a DatabaseError's text or the file-system error's description. A failed item is back at its
    // original path; when that is impossible, the reason says where it is kept. Each step survives
    // a power cut before the next starts, and each is taken for every item of the request (a few
    // hundred at a time) before the next begins, with one flush of each file system it changed:
    // every item's journal written, then flushed; the items moved (renamed, or across file systems
    // copied, the copies flushed, their journals rewritten and flushed, then the sources removed
    // and their file systems flushed); the checksums computed on worker threads; the descriptions
    // (QuarantineDescription, beside each item folder) written and flushed; the records saved in
    // one transaction (when it fails, one at a time, so that only the items whose record fails
    // fail); the audit lines appended in one transaction; the journals removed. One item's failure
    // fails that item only. Never throws.
    SorrelCore::QuarantineResult
    quarantine(const std::vector<SorrelCore::ScanItem> &items) const override;

    // Moves the item back to its original path, marks it restored and logs it: first to a
    // hidden temporary name beside the original path (".sorrel-restore-<item folder>"; across
    // file systems a copy, checked, then the quarantined copy removed), then renamed into place
    // whole, each phase journaled; across file systems the copy is compared with the checksum
    // the quarantine stored (or, when the quarantined copy no longer matches it, with that copy as
    // it is) and flushed to the disk before the quarantined copy goes, and the item's place is
    // flushed before the record is marked. Missing parent folders are made one at a time, each
    // entered without following a link; the original path is judged, as written and where its
    // folder really is, before anything is made and again before the move. Throws
    // QuarantineEngineError quarantinedFileMissing (nothing, or a path outside the quarantine
    // folder, at quarantinedPath), restoreDestinationOccupied or protectedPath (the original path
    // is or lies below a protected location, or in Sorrel's own data), std::system_error for a
    // file-system failure (a copy that does not match: copyMismatchError), DatabaseError when the
    // mark fails (the item is then moved back into its item folder, so that it stays listed where
    // it is). On every failure the item stays quarantined. Its description goes once it is marked
    // restored.
    void restore(const SorrelCore::QuarantineItem &item) const override;

    // Erases the quarantined copy (read-only folders included) relative to its item folder,
    // opened without following links, marks it erased and logs it. Once started, an erase is
    // finished by the next start if it fails or is ended part-way (its journal stays).
    // Throws QuarantineEngineError quarantinedFileMissing (nothing, or a path outside the
    // quarantine folder, at quarantinedPath), std::system_error when the removal fails,
    // DatabaseError when the mark fails. Its description goes once it is marked erased.
    void permanentlyDelete(const SorrelCore::QuarantineItem &item) const override;

    // For every note left in the quarantine folder by an operation that never ended, finishes or
    // undoes it from its journal, so that each item is whole in exactly one place: at its
    // original path and not listed, or listed and in the quarantine. A quarantine's move ended
    // part-way is first settled (settleQuarantineMove), then the note is judged as
    // checkPendingNote answers: an unrecorded item goes back to the note's original path, then
    // its emptied item folder and the note are removed; a note whose quarantine ended (its item
    // recorded, or never moved in) is removed. A restore or an erase is settled by
    // recoverRestore or recoverErase. Any other note is left with its folder untouched and
    // written to the audit log (noteRefusedEvent) with the reason, so that nothing is lost or
    // moved where it must not go. A journal or description left half-rewritten (".pending.next",
    // ".item.next") is removed. Then every item folder without a note is compared with the store
    // (relistUnrecordedItems): an item that no record lists is recorded again from its
    // description when a quarantine would take an item from its original path now (its folder
    // there, reached without following a link, neither protected nor Sorrel's own) and the store
    // holds no record of its id, active or not; a recorded item without a description gets one,
    // a description whose item is
    // gone is removed. Each step is written to the audit log (recoveryEvent, relistedEvent,
    // unlistedEvent). Does nothing when the store cannot be read. Never throws.
    void recoverInterruptedQuarantines() const;

    // The items that the descriptions in the quarantine folder `quarantineRoot` tell of, newest
    // first, each checked as start-up checks one before recording it again (an item folder of
    // the engine's naming, a real folder holding the one entry its description names, an
    // original path that a quarantine would take an item from now) and folders with a pending
    // note left
    // out: what the quarantine holds when its store cannot be read. Reads only; any thread;
    // never throws.
    static std::vector<SorrelCore::QuarantineItem>
    describedItems(const std::filesystem::path &quarantineRoot);

    // The error of a restore between file systems whose copy does not match the quarantined item:
    // its message says so in plain words.
    static std::error_code copyMismatchError();

    // What start-up recovery does with one note.
    struct PendingNoteCheck
    {
        enum class Action {
            moveBack, // move `itemName` from `itemFolder` to `original`, then settle
            settle,   // remove the note, and the item folder when it is empty
            leave,    // touch nothing; `reason` says why
        };
        Action action = Action::leave;
        std::string reason;
        // The original path the note holds, once it could be read.
        std::optional<std::filesystem::path> originalPath;
        // The item folder, opened without following a link (moveBack, settle).
        SorrelPlatform::UniqueFd itemFolder;
        std::string itemName;
        // The original path's folder, opened and judged as a quarantine judges an item
        // (moveBack).
        SorrelPlatform::OpenedEntry original;
    };

    // Judges the note named `noteName` in the quarantine folder holding `contents`: acted on only
    // when its name is "<item folder>.pending" with an item folder name the engine makes (an
    // upper-case UUID: never ".", ".." or a name with "/"), its folder is a real folder of the
    // quarantine (not a link) whose contents no record lists, holding nothing or one entry named
    // as the original path's last component, and that original path is an absolute, plainly
    // written path that a quarantine would take an item from (see quarantine: protected places,
    // Sorrel's own data, judged where its folder really is; the last component never followed)
    // with nothing there now. `recordedPaths` are the quarantined paths of the store's active
    // items. Reads the file system and changes nothing; any thread.
    PendingNoteCheck checkPendingNote(std::string_view noteName, std::string_view contents,
                                      const std::set<std::filesystem::path> &recordedPaths) const;

    // The JSON detail of an audit entry as written: compact, "/" escaped as "\/", bytes that
    // are not UTF-8 replaced.
    static std::string auditDetail(const nlohmann::json &detail);

private:
    // One item of a request on its way (FileSystemQuarantineRequest.cpp).
    struct RequestItem;
    // Quarantines the items from `begin` on, as many as one round takes, each step for all of
    // them at once (see quarantine); what became of each item is in `outcome`, at its index.
    // Returns the index of the first item left for the next round.
    std::size_t quarantineRound(int root, const std::vector<SorrelCore::ScanItem> &items,
                                std::size_t begin, std::vector<RequestItem> &outcome) const;
    // Judges and opens one item of a request; throws what fails it.
    void openRequestItem(const SorrelCore::ScanItem &item, RequestItem &opened,
                         const ProtectedPathRegistry::ProtectionCheck &check) const;
    // Moves a moved item of a request back to its place (journaled as it goes) and fails it with
    // `reason`, saying where it is kept when it cannot go back.
    void moveBack(int root, RequestItem &item, const std::string &reason) const;
    // True when nothing may be moved to or from `path`: a protected location or inside one,
    // Sorrel's own data or quarantine, inside them or holding them.
    bool isRefused(const std::filesystem::path &path) const;
    // isRefused, or `path` holds a protected location: what no item may be taken from.
    bool isRefusedItem(const std::filesystem::path &path,
                       const ProtectedPathRegistry::ProtectionCheck &check) const;
    // Opens the folder that holds `path` (links on the way followed once, as the user has them)
    // and judges the entry as an item to quarantine: on the path as written, then on where the
    // opened folder really is. Throws QuarantineEngineError protectedPath, or std::system_error
    // with the open's error. The entry itself is not looked at. `check` holds the protected places
    // as resolved when it was made; a request judges all its items with one.
    SorrelPlatform::OpenedEntry
    openJudgedItem(const std::filesystem::path &path,
                   const ProtectedPathRegistry::ProtectionCheck &check = {}) const;
    // Reads one note (a regular file no longer than a path, never through a link), reads its
    // journal, and finishes or undoes its operation: a quarantine's move first settled as its
    // step says, then the note settled as checkPendingNote answers; a restore or an erase as
    // recoverRestore and recoverErase say.
    void recoverFromNote(int root, const std::string &noteName,
                         const std::set<std::filesystem::path> &recordedPaths,
                         const std::set<SorrelCore::Uuid> &activeIDs) const;
    // A quarantine's move that was ended part-way: a copy that never completed is removed (its
    // source is whole); a source whose removal was under way gets back from the whole copy what
    // was removed, and the copy is removed; a move back whose copy was complete removes the rest
    // of the quarantined copy. Each entry at the original place is known by its identity.
    void settleQuarantineMove(int root, const std::string &noteName,
                              const QuarantineJournal &journal) const;
    // A restore ended part-way: before its item was whole at its place, the item stays listed
    // (a partial copy beside its place removed); after, the record is marked restored and the
    // quarantined copy removed. Only the restore's own entry is acted on: under the temporary
    // name Sorrel gives its item, with the identity its journal holds (a partial copy whose
    // identity was not yet written only when it holds nothing the quarantined item does not).
    // Anything else there, and a move that was putting its item back together, leaves the note.
    // Returns the reason it was left, or empty.
    std::string recoverRestore(int root, const std::string &noteName,
                               const QuarantineJournal &journal, bool active) const;
    // An erase ended part-way: the rest of the quarantined copy removed and the record marked.
    // Returns the reason it was left, or empty.
    std::string recoverErase(int root, const std::string &noteName,
                             const QuarantineJournal &journal, bool active) const;
    // The item folder of the note `noteName`, opened without following a link (invalid when it
    // is no real folder), and the entry in it named as `original`'s last component.
    SorrelPlatform::OpenedEntry journaledItem(int root, const std::string &noteName,
                                              const std::filesystem::path &original) const;
    // Writes the journal of the item folder `folderName` and one audit line for its phase;
    // returns the write's error.
    std::error_code writePhase(int root, const std::string &folderName,
                               const QuarantineJournal &journal) const;
    // The audit line of a journal written (or not) as the note `noteName`.
    void recordPhase(const std::string &noteName, const QuarantineJournal &journal,
                     bool written) const;
    // Removes the note of the item folder `folderName`.
    void removeNote(int root, const std::string &folderName) const;
    // Removes the description of the item folder `folderName`.
    void removeDescription(int root, const std::string &folderName) const;
    // After the notes are settled: records again each unrecorded item its description tells of,
    // describes each recorded item without a description, removes descriptions whose item is
    // gone (see recoverInterruptedQuarantines).
    void relistUnrecordedItems(int root) const;
    // The steps the engine asks of a move (see MoveStep): its change notices, `enterPhase`, its
    // flush, and `checkCopy`.
    SorrelPlatform::MoveSteps moveSteps(SorrelPlatform::PhaseHook enterPhase,
                                        SorrelPlatform::CopyCheck checkCopy = {}) const;
    void recordRecovery(const std::string &noteName, const QuarantineJournal &journal,
                        const std::string &action) const;
    void announce() const;
    // recoverInterruptedQuarantines with the lock held, unless it has already run whole.
    void recoverOnce() const;
    // The quarantined entry of a record in its item folder, both opened without following
    // links; throws quarantinedFileMissing.
    SorrelPlatform::OpenedEntry openQuarantined(const SorrelCore::QuarantineItem &item) const;
    void recordAudit(const std::string &eventType, const SorrelCore::Uuid &subjectID,
                     const nlohmann::json &detail) const;
    void recordAudit(const std::string &eventType, std::optional<std::string> subjectID,
                     const nlohmann::json &detail) const;
    // Appends the audit lines collected in m_auditBatch in one transaction and empties it.
    void writeAuditBatch() const;
    // While it lives, the engine's audit lines are collected, then appended in one transaction
    // when it goes (or by the batch around it, when there is one).
    class AuditBatch final
    {
    public:
        explicit AuditBatch(const FileSystemQuarantineEngine &engine)
            : m_engine(engine), m_outer(engine.m_auditBatch != nullptr)
        {
            if (!m_outer)
                m_engine.m_auditBatch = &m_lines;
        }
        ~AuditBatch()
        {
            if (m_outer)
                return;
            m_engine.writeAuditBatch();
            m_engine.m_auditBatch = nullptr;
        }
        AuditBatch(const AuditBatch &) = delete;
        AuditBatch &operator=(const AuditBatch &) = delete;

    private:
        const FileSystemQuarantineEngine &m_engine;
        bool m_outer;
        std::vector<SorrelPersistence::AuditLogEntry> m_lines;
    };
    SorrelCore::Timestamp now() const;

    std::filesystem::path m_quarantineRoot;
    std::filesystem::path m_supportFolder;
    std::shared_ptr<SorrelPersistence::QuarantineStore> m_store;
    std::shared_ptr<SorrelPersistence::AuditLogStore> m_auditLog;
    int m_retentionDays;
    MoveStep m_moveStep;
    Clock m_clock;
    RemoveStep m_removeStep;
    SorrelPlatform::ChangeHook m_beforeChange;
    SorrelPlatform::FlushStep m_flush;
    mutable std::mutex m_mutex;
    mutable bool m_recovered = false;
    // While a request runs, where its audit lines are collected (see writeAuditBatch); null
    // otherwise, when each line is appended as it comes.
    mutable std::vector<SorrelPersistence::AuditLogEntry> *m_auditBatch = nullptr;
};

} // namespace SorrelApp
