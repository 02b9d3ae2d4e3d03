#pragma once

#include "core/Uuid.h"
#include "platform/DurableWrite.h"
#include "platform/FileMove.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace SorrelApp {

// The note that stands beside an item folder ("<item folder>.pending") while an operation on its
// item is under way: which operation, the phase it has reached (written before the phase
// starts), and what start-up recovery needs to finish or undo it.
//
// Its text: the line "sorrel-journal 1", then one "key value" line each for "operation",
// "phase", "step" and, where known, "record" (the record's UUID), "identity" (device and inode of
// the item where the operation found it), "temporary" (the name of a restore's copy beside the
// original path, restoreTemporaryName of its item folder) and "placed" (device and inode of that
// copy, once it stands: between file systems as soon as the copy's folder is made, or when the
// copy is complete, and again after the move), and last "original " followed by
// the original path's bytes to the end. A note without the first line is an older one that holds
// only the original path: a quarantine in its first phase.
struct QuarantineJournal
{
    enum class Operation { quarantine, restore, erase };

    // The stage the operation has reached, each written before it starts.
    enum class Phase {
        // quarantine
        moving,     // the item folder made; the item moved in (renamed, or copied and its
                    // source removed, as `step` says)
        movingBack, // a later step failed: the item moves back to its place (as `step` says)
        // restore
        restoring, // moved to `temporary` beside the original path (as `step` says)
        placing,   // renamed from `temporary` to the original path
        inPlace,   // whole at its place: the record marked
        returning, // the mark failed: the item moves back into its item folder
        // erase
        erasing, // the quarantined copy removed, then the record marked
    };

    // How far a move between file systems has gone, within the phase.
    enum class Step { none, copying, copied, removingSource, puttingBack };

    struct Identity
    {
        dev_t device = 0;
        ino_t inode = 0;
        friend bool operator==(const Identity &, const Identity &) = default;
    };

    Operation operation = Operation::quarantine;
    Phase phase = Phase::moving;
    Step step = Step::none;
    std::optional<SorrelCore::Uuid> record{};
    std::optional<Identity> identity{};
    std::string temporary{};
    std::optional<Identity> placed{};
    std::filesystem::path originalPath{};

    friend bool operator==(const QuarantineJournal &, const QuarantineJournal &) = default;

    // The note's text.
    std::string text() const;
    // The journal a note's text holds; nullopt when it is not one (a key or value not known, no
    // original path).
    static std::optional<QuarantineJournal> parse(std::string_view text);
};

std::string toText(QuarantineJournal::Operation operation);
std::string toText(QuarantineJournal::Phase phase);
std::string toText(QuarantineJournal::Step step);
// The step of a journal for a phase of a move between file systems.
QuarantineJournal::Step stepOf(SorrelPlatform::MovePhase phase);

// The suffix of a journal being rewritten, beside the note it replaces.
inline constexpr std::string_view journalNextSuffix = SorrelPlatform::durableWriteSuffix;

// The identity of the entry `name` in the open folder `folder` (not followed); nullopt when
// there is none.
std::optional<QuarantineJournal::Identity> identityAt(int folder, const std::string &name);

// Writes the journal as the note `name` in the open folder `root` so that it survives a power
// cut (SorrelPlatform::writeFileDurably): whole to "<name>.next" (journalNextSuffix), flushed,
// renamed over `name`, the folder flushed; a process ended at any moment leaves the old note or
// the new one, never part of one (and perhaps a ".next" file, which recovery removes). Each of
// the two changes is announced to `beforeChange` first, each flush goes through `flush`.
std::error_code writeJournal(int root, const std::string &name, const QuarantineJournal &journal,
                             const SorrelPlatform::FlushStep &flush = SorrelPlatform::flushToDisk,
                             const SorrelPlatform::ChangeHook &beforeChange = {});

} // namespace SorrelApp
