#pragma once

#include "platform/DurableWrite.h"
#include "platform/UniqueFd.h"

#include <sys/types.h>
#include <time.h>

#include <fcntl.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace SorrelPlatform {

// An entry named in an open folder: what every operation below acts on, so that nothing
// swapped into the path after the folder was opened can be reached. `path` says where the
// entry was when it was named, for messages and for callers' own steps; it is never used to
// reach the entry.
struct EntryAt
{
    int folder = AT_FDCWD;
    std::string name;
    std::filesystem::path path;
};

// An opened folder and an entry named in it.
struct OpenedEntry
{
    UniqueFd folder;
    EntryAt entry;
};

// The names in an open folder (opened for reading, not O_PATH), "." and ".." left out, read
// whole so that the listing is finished before anything in the folder changes. The descriptor
// stays open.
std::error_code folderEntryNames(int fd, std::vector<std::string> &names);

// Opens the folder that holds `path` (links on the way followed once, as the user has them;
// the entry itself is never followed) and names the entry in it. The folder is opened for
// *at calls only (O_PATH), so it need not be readable. Fails with invalid_argument for a path
// without a final name ("/", "a/.."), else with the error of the open.
std::error_code openEntry(const std::filesystem::path &path, OpenedEntry &opened);

// Opens the folder `relative` below the open folder `base` one component at a time, never
// following a link (std::errc::too_many_symbolic_link_levels or not_a_directory for a link or
// file on the way); with `create`, missing folders are made (0777 less the umask). The result
// is opened for *at calls only (O_PATH). An empty `relative` opens `base` again.
std::error_code openFolderBelow(int base, const std::filesystem::path &relative, bool create,
                                UniqueFd &folder);

// Where an entry will go, judged before anything is made for it: true lets it go there.
using PlaceCheck = std::function<bool(const std::filesystem::path &whereItReallyIs)>;

// openEntry for an entry whose folders may be missing, making them one at a time: the deepest
// folder of the path that exists is opened (links on the way followed once, as the user has
// them), then each missing folder is made in the one before it (mkdirat, 0777 less the umask)
// and entered without following a link (openat with O_NOFOLLOW | O_DIRECTORY), so that nothing
// swapped into the path meanwhile is followed. `allowed` is asked, before anything is made,
// with where the entry will really be (the opened folder's real path, descriptorPath, joined
// with the missing folders and the entry's name) and, when folders were made, again with the
// real path of the last one joined with the name; when it answers false the result is
// std::errc::operation_not_permitted (nothing made, in the first case). Fails with
// invalid_argument for a path with a "." or ".." component or without a final name, with
// too_many_symbolic_link_levels or not_a_directory when a link or file stands where a missing
// folder was to be made, else with the error of the open or of mkdirat.
std::error_code openEntryMakingFolders(const std::filesystem::path &path, const PlaceCheck &allowed,
                                       OpenedEntry &opened);

// renameWithoutReplacing on paths: each side's folder opened with openEntry.
std::error_code renamePathWithoutReplacing(const std::filesystem::path &source,
                                           const std::filesystem::path &destination);

// Where an open descriptor really is now, with every link resolved; empty when unknown.
std::filesystem::path descriptorPath(int fd);

// One entry that a copy took from its source, with the identity and status-change time it had
// when copied.
struct CopiedEntry
{
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    timespec changedAt{};
    bool folder = false;
    // The index in CopyRecord::entries one past the entry's last content (its own index + 1 for
    // anything but a folder).
    std::size_t end = 0;
};

// What a copy took from its source: every entry in the order copied, each folder before its
// contents and the contents of a folder in name order. Flat, so that a chain of any depth costs
// one entry per level and is taken apart without recursion.
struct CopyRecord
{
    std::vector<CopiedEntry> entries;
};

// The phases of a move between file systems, each announced before it starts: the copy, the
// copy complete and checked against the source, the removal of the source, and (when the source
// could not be removed whole) the putting back of what was removed.
enum class MovePhase { copying, copied, removingSource, puttingBack };
using PhaseHook = std::function<void(MovePhase)>;

using RenameStep =
    std::function<std::error_code(const EntryAt &source, const EntryAt &destination)>;
using CopyStep = std::function<std::error_code(const EntryAt &source, const EntryAt &destination,
                                               CopyRecord &copied)>;
// Judges a complete copy before anything of its source is removed: an empty error code lets the
// move go on; any other ends it as a failure (the copy removed, the source whole).
using CopyCheck = std::function<std::error_code(const EntryAt &source, const EntryAt &copy)>;

// Renames source to destination on one file system, never replacing an existing destination
// (std::errc::file_exists): renameat2 with RENAME_NOREPLACE, else link-and-unlink for files and
// a checked rename for folders. std::errc::cross_device_link when the two are on different file
// systems. The entry itself is never followed.
std::error_code renameWithoutReplacing(const EntryAt &source, const EntryAt &destination);

// Copies the tree at source to destination (which must not exist): links as links, times,
// permissions and extended attributes kept, nothing below the source followed. Notes in
// `copied` every entry it took. On failure nothing is left at destination. Works without
// recursion, holding a few descriptors whatever the depth (it climbs back with "..", checked
// against the folder it came from), and memory in proportion to the names of the folders on the
// way down and the entries copied.
std::error_code copyTree(const EntryAt &source, const EntryAt &destination, CopyRecord &copied,
                         const ChangeHook &beforeChange = {});

struct MoveSteps
{
    RenameStep rename = renameWithoutReplacing;
    // Empty: copyTree, announcing its changes to beforeChange.
    CopyStep copy{};
    ChangeHook beforeChange{};
    PhaseHook enterPhase{};
    // Every flush the move makes (empty: flushToDisk).
    FlushStep flush = flushToDisk;
    // Asked about a complete copy between file systems before the source is touched (empty: no
    // check beyond the move's own).
    CopyCheck checkCopy{};
    // When set, a move between file systems stops once its copy is complete and checked, before
    // flushing it: the copy's record is put here, the source is left whole, and success is
    // returned (a rename leaves the record empty). The caller then makes the copy survive a power
    // cut (flushCopy, or one flush of its file system for many copies) and calls finishMove, so
    // that many moves pay for one flush.
    CopyRecord *deferSourceRemoval = nullptr;
};

// The most entries of a copy that flushCopy flushes one by one.
inline constexpr std::size_t flushEachEntryLimit = 1000;

// Makes a complete copy survive a power cut before its source may go: a file, or a tree of up to
// flushEachEntryLimit entries, is flushed entry by entry (each file, each folder after its
// entries), then the folder holding it; a larger tree with one flush of the destination's file
// system, which then costs less than a flush per entry.
std::error_code flushCopy(const EntryAt &copy, const CopyRecord &copied,
                          const FlushStep &flush = flushToDisk);

// Moves a file, folder or symbolic link to a destination that must not exist, never
// overwriting. A rename is made durable by flushing the destination's folder and the source's
// (a failure of those flushes is not the move's: the entry has moved). When the rename reports
// another file system, it first checks that the source's folder and every folder of the source's
// tree let their entries be removed (else that error is returned and nothing is copied), copies,
// checks the copy (steps.checkCopy), flushes it to the disk (flushCopy) and only then removes
// from the source the entries the copy took, each checked by its identity, bottom-up, and
// flushes the source's folder. A copy refused by the check or that cannot be flushed is removed
// and the error returned, the source untouched. When the source cannot be removed
// whole (an entry appeared meanwhile, a folder refused), whatever was already removed is put
// back from the copy, the copy is removed and the removal's error is returned (for an entry
// that appeared, std::errc::directory_not_empty): the item is then whole at its source and
// nothing is at destination. Each change on disk is announced to steps.beforeChange first, and
// each phase of a move between file systems to steps.enterPhase. Empty error code on success.
// Never throws.
std::error_code moveEntry(const EntryAt &source, const EntryAt &destination,
                          const MoveSteps &steps = {});

// The end of a move between file systems that moveEntry left with its source in place
// (MoveSteps::deferSourceRemoval), once its copy is on the disk: announces removingSource, removes
// from the source the entries `copied` took, each checked by its identity, bottom-up, and flushes
// the source's folder (unless steps.deferSourceRemoval is set: the caller then flushes the
// source's file system, once for many moves). When the source cannot be removed whole, announces
// puttingBack, puts back what was removed from the copy, removes the copy and returns the removal's
// error, as moveEntry does. Empty error code on success. Never throws.
std::error_code finishMove(const EntryAt &source, const EntryAt &destination,
                           const CopyRecord &copied, const MoveSteps &steps = {});

// moveEntry on paths: each side's folder opened with openEntry.
std::error_code moveItem(const std::filesystem::path &source,
                         const std::filesystem::path &destination, const MoveSteps &steps = {});

// copyTree on paths: each side's folder opened with openEntry.
std::error_code copyTree(const std::filesystem::path &source,
                         const std::filesystem::path &destination);

// Removes a tree relative to descriptors: the entry in its open folder, each folder below
// opened without following links, and removed through its own descriptor; a link is removed,
// never followed. Folders are made writable first so that read-only trees can be erased.
// Each entry's removal is announced to beforeChange first. Works without recursion, with one
// descriptor open at a time. Empty error code on success.
std::error_code removeTree(const EntryAt &entry, const ChangeHook &beforeChange = {});

// Puts back at `original` every entry of the tree at `copy` that is missing there, copying it
// from `copy`; entries present at `original` are left as they are (a folder present on both
// sides is gone through). What a move between file systems does when its source could not be
// removed whole, and what start-up recovery does for a move that was ended while removing its
// source. What was put back is flushed to the disk (one flush of `original`'s file system) before
// it returns, so that the copy may go. Goes on after an entry that cannot be put back; returns
// the first error.
std::error_code putBackFromCopy(const EntryAt &copy, const EntryAt &original,
                                const ChangeHook &beforeChange = {},
                                const FlushStep &flush = flushToDisk);

// removeTree on a path: its folder opened with openEntry (links on the way to it followed, as
// the user has them), the entry and everything below it never followed.
std::error_code removeTree(const std::filesystem::path &path);

// The platform's description of a file-system error, for failure reasons shown to the user.
std::string describeError(const std::error_code &error);

} // namespace SorrelPlatform
