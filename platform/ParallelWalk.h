#pragma once

#include "platform/DirectoryWalker.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>

namespace SorrelPlatform {

struct ParallelWalkOptions
{
    WalkOptions walk; // what to visit, as for walkDirectory
    // Folders read at once: 0 for one per processor (at most 8). Walks under way side by side
    // share this: a walk adds a reading thread only while fewer than this many read for all
    // the walks of the process, so walks started from several threads at once do not each
    // take a thread per processor.
    unsigned threads = 0;
};

// The most folder descriptors that the parallel walks of the process keep open at once besides
// those being read (each thread's folder and the one it opens): a folder whose subfolders are
// still to be opened keeps its own, so that they open from it, while there is room.
inline constexpr int keptFolderDescriptorsAtMost = 64;

// A folder with more entries than this is read in pieces of about this many entries, on as
// many threads as are free.
inline constexpr std::size_t entriesPerPiece = 2048;

namespace ParallelWalkDetail {

// The type-free core of the two walks below: one result per piece of a folder, made, filled,
// handed on and destroyed through these functions.
class FolderWork
{
public:
    virtual ~FolderWork() = default;
    virtual void *newResult() const = 0;
    virtual void deleteResult(void *result) const = 0;
    virtual WalkAction examine(const WalkEntry &entry, void *result) const = 0;
    virtual bool take(void *result) const = 0;
};

bool walk(const std::filesystem::path &root, const ParallelWalkOptions &options,
          const FolderWork &work, bool inOrder, std::stop_token stop);

template <typename Result>
class TypedWork final : public FolderWork
{
public:
    TypedWork(const std::function<WalkAction(const WalkEntry &, Result &)> &examine,
              const std::function<bool(Result &)> &take)
        : m_examine(examine), m_take(take)
    {}
    void *newResult() const override { return new Result(); }
    void deleteResult(void *result) const override { delete static_cast<Result *>(result); }
    WalkAction examine(const WalkEntry &entry, void *result) const override
    {
        return m_examine(entry, *static_cast<Result *>(result));
    }
    bool take(void *result) const override { return m_take(*static_cast<Result *>(result)); }

private:
    const std::function<WalkAction(const WalkEntry &, Result &)> &m_examine;
    const std::function<bool(Result &)> &m_take;
};

} // namespace ParallelWalkDetail

// Walks the tree below root as walkDirectory does (same entries, same facts, same paths, links
// never followed, unreadable folders skipped), reading several folders at once on worker
// threads. Each folder is one piece of work; a folder of more than 2 × entriesPerPiece entries
// is split, after its names are read, into pieces of consecutive entries that threads examine
// side by side. In an ordered walk an idle thread takes, of the folders still to read, the one
// a sequential walk reaches first; in a walk in any order, the folder nearest the root from
// another's list. `examine` runs on those threads, once per entry, for the entries of one piece
// one after another in the folder's order, filling that piece's own Result (a
// default-constructed value); its answer decides as walkDirectory's visitor's does whether a
// subfolder is entered, and stop ends the walk at that entry. It must be safe to call for
// entries of different pieces at the same time, and may be called for entries after the one
// where the walk ends; nothing it fills after that point is taken.
//
// Every folder is opened from its parent's descriptor, kept while its subfolders are opened
// (within keptFolderDescriptorsAtMost), or else along the shortest way from a folder that is
// open: the one the thread read last, or the nearest kept above it. The text of its path is
// made from its parent's. So the time a walk takes grows with its entries, not with their
// depth, and its memory with the depth of the tree at most, whatever the shape of the tree.
//
// walkInOrder hands each piece's Result to `take` on the caller's thread in the order of a
// sequential walk (a folder's own entries before those of its subfolders, which follow one
// after another, depth first), so that results taken one after the other read exactly as the
// entries of walkDirectory would; `take` answers false to end the walk there. Workers run at
// most a bounded number of folders ahead of the one being taken. The token is checked per entry
// and between folders. Returns false when the root could not be opened as a folder, the walk
// was ended by `examine` or `take`, or the token was triggered. An exception thrown by
// `examine` ends the walk and is thrown again here; one thrown by `take` leaves after the
// workers have stopped.
template <typename Result>
bool walkInOrder(const std::filesystem::path &root, const ParallelWalkOptions &options,
                 const std::function<WalkAction(const WalkEntry &, Result &)> &examine,
                 const std::function<bool(Result &)> &take, std::stop_token stop = {})
{
    const ParallelWalkDetail::TypedWork<Result> work(examine, take);
    return ParallelWalkDetail::walk(root, options, work, true, std::move(stop));
}

// Like walkInOrder, for results whose order does not matter (a sum): `merge` gets each piece's
// Result once that piece is read, in no particular order and on any of the walk's threads, but
// never two at a time; its answer false ends the walk.
template <typename Result>
bool walkInAnyOrder(const std::filesystem::path &root, const ParallelWalkOptions &options,
                    const std::function<WalkAction(const WalkEntry &, Result &)> &examine,
                    const std::function<bool(Result &)> &merge, std::stop_token stop = {})
{
    const ParallelWalkDetail::TypedWork<Result> work(examine, merge);
    return ParallelWalkDetail::walk(root, options, work, false, std::move(stop));
}

} // namespace SorrelPlatform
