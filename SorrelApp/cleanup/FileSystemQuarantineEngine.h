#pragma once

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
    // complete copy.
    using MoveStep = std::function<std::error_code(const SorrelPlatform::EntryAt &source,
                                                   const SorrelPlatform::EntryAt &destination)>;
    // Removes a tree named in its open folder, following no link; an empty error code on
    // success.
    using RemoveStep = std::function<std::error_code(const SorrelPlatform::EntryAt &entry)>;
    using Clock = std::function<SorrelCore::Timestamp()>;

    // The folder of the quarantine under Sorrel's support folder: "com.quillmere.Sorrel/
    // Quarantine" in the user's application-support folder.
    static std::filesystem::path defaultQuarantineRoot();

    // The suffix of the note that stands beside an item folder while its item is being moved
    // in: "<item folder name>.pending", holding the item's original path (its bytes, nothing
    // else). The note goes when the item is recorded or has failed; one that is left tells of a
    // process that ended in the middle.
    static constexpr std::string_view pendingNoteSuffix = ".pending";

    // Creates the quarantine folder (`quarantineRoot`, else defaultQuarantineRoot()) with its
    // missing parents, then settles what a process that ended in the middle of a quarantine
    // left (see recoverInterruptedQuarantines). Throws std::system_error when the folder cannot
    // be created. `auditLog` may be
    // null (then nothing is logged). The move step defaults to the platform's move, which
    // copies across file systems; the clock to the system clock; the remove step to the
    // platform's descriptor-relative removal.
    FileSystemQuarantineEngine(std::shared_ptr<SorrelPersistence::QuarantineStore> store,
                               std::shared_ptr<SorrelPersistence::AuditLogStore> auditLog,
                               std::optional<std::filesystem::path> quarantineRoot = std::nullopt,
                               int retentionDays = 30, MoveStep moveStep = {}, Clock clock = {},
                               RemoveStep removeStep = {});

    const std::filesystem::path &quarantineRoot() const { return m_quarantineRoot; }

    // Quarantines the items in order; each ends up quarantined (moved, checksummed, saved,
    // logged) or failed with a reason: "protectedPath" (a protected location, or the
    // application's own data or quarantine, judged on the path as written and on where its
    // folder really is once opened; the entry is then moved relative to that open folder, so
    // nothing swapped into the path afterwards can be moved), "sourceMissing", a DatabaseError's
    // text or the file-system error's description. A failed item is back at its original path; when
    // that is impossible, the reason says where it is kept. Never throws.
    SorrelCore::QuarantineResult
    quarantine(const std::vector<SorrelCore::ScanItem> &items) const override;

    // Moves the item back to its original path (recreating missing parent folders), marks it
    // restored and logs it. Throws QuarantineEngineError quarantinedFileMissing (nothing, or a
    // path outside the quarantine folder, at quarantinedPath) or restoreDestinationOccupied,
    // std::system_error for a file-system failure, DatabaseError when the mark fails (the item
    // is then moved back into its item folder, so that it stays listed where it is).
    void restore(const SorrelCore::QuarantineItem &item) const override;

    // Erases the quarantined copy (read-only folders included) relative to its item folder,
    // opened without following links, marks it erased and logs it.
    // Throws QuarantineEngineError quarantinedFileMissing (nothing, or a path outside the
    // quarantine folder, at quarantinedPath), std::system_error when the removal fails,
    // DatabaseError when the mark fails.
    void permanentlyDelete(const SorrelCore::QuarantineItem &item) const override;

    // For every note left by a quarantine that never ended: an item of its item folder that the
    // store lists stays; any other goes back to the original path the note holds when nothing
    // is there (else it stays where it is, with its note, so that nothing is lost); then an
    // emptied item folder and the note are removed. Does nothing when the store cannot be read.
    // Never throws.
    void recoverInterruptedQuarantines() const;

    // The JSON detail of an audit entry as written: compact, "/" escaped as "\/", bytes that
    // are not UTF-8 replaced.
    static std::string auditDetail(const nlohmann::json &detail);

private:
    SorrelCore::QuarantineItem quarantineOne(const SorrelCore::ScanItem &item) const;
    bool isRefused(const std::filesystem::path &path) const;
    // Puts a moved item back after a later step failed; the text to add to the failure
    // reason (empty when it is back).
    std::string moveBack(const SorrelPlatform::EntryAt &quarantined,
                         const SorrelPlatform::EntryAt &original) const;
    // The quarantined entry of a record in its item folder, both opened without following
    // links; throws quarantinedFileMissing.
    SorrelPlatform::OpenedEntry openQuarantined(const SorrelCore::QuarantineItem &item) const;
    void recordAudit(const std::string &eventType, const SorrelCore::Uuid &subjectID,
                     const nlohmann::json &detail) const;
    SorrelCore::Timestamp now() const;

    std::filesystem::path m_quarantineRoot;
    std::filesystem::path m_supportFolder;
    std::shared_ptr<SorrelPersistence::QuarantineStore> m_store;
    std::shared_ptr<SorrelPersistence::AuditLogStore> m_auditLog;
    int m_retentionDays;
    MoveStep m_moveStep;
    Clock m_clock;
    RemoveStep m_removeStep;
    mutable std::mutex m_mutex;
};

} // namespace SorrelApp
