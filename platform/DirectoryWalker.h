#pragma once

#include "platform/FileFacts.h"
#include "platform/HardLinkTally.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace SorrelPlatform {

// One entry met by the walker. Its views and references are valid only during the callback.
class WalkEntry final
{
public:
    WalkEntry(std::string_view entryPathText, std::string_view entryName,
              const FileFacts &entryFacts, int entryDepth, std::uint32_t tagOfFolder = 0)
        : pathText(entryPathText), name(entryName), facts(entryFacts), depth(entryDepth),
          folderTag(tagOfFolder), m_tag(tagOfFolder)
    {}
    WalkEntry(const WalkEntry &) = delete;
    WalkEntry &operator=(const WalkEntry &) = delete;

    std::string_view pathText; // root / relative path, as text
    std::string_view name;     // last path component
    const FileFacts &facts;    // from one fstatat call, links not followed
    int depth;                 // 1 for the root's direct children
    // The tag of the folder holding the entry: 0 for the root's entries, else what the visitor
    // gave that folder with tagFolder, else its own folder's tag.
    std::uint32_t folderTag;

    // For a folder the visitor lets the walk enter: the tag its entries will carry (folderTag
    // when it is not called). A way to pass what a visitor knows of a folder (say, that it lies
    // in a part of the tree it ignores) on to everything below it.
    void tagFolder(std::uint32_t tag) const { m_tag = tag; }
    std::uint32_t folderTagBelow() const { return m_tag; }

    // pathText as a path, made on the first call: making it takes time and memory that grow with
    // the number of components, so a visitor that needs only the text or the name leaves it.
    const std::filesystem::path &path() const;

private:
    mutable std::uint32_t m_tag;
    mutable std::optional<std::filesystem::path> m_path;
};

enum class WalkAction {
    proceed,      // go on, descending into this entry if it is a folder
    skipChildren, // go on, but do not descend into this folder
    stop          // end the walk now
};

struct WalkOptions
{
    bool skipHidden = false; // leave out hidden entries and everything below hidden folders
    bool sorted = false;     // visit each folder's entries in byte order of their names
    int maxDepth = -1;       // deepest depth to visit; -1 for no limit
    // Walk a root that is itself a symbolic link to a folder through the link (a folder the user
    // chose that lives elsewhere), naming the entries under the root as given. Links below the
    // root are never followed.
    bool followRootLink = false;
};

// Walks the tree below root (the root itself is not visited). All of a folder's entries are
// visited before any of its subfolders is entered; the subfolders are then walked one after
// the other, depth first. Never follows symbolic links (a root that is itself a link gives
// false, unless followRootLink asks for it to be walked through), never throws on an unreadable
// entry or folder (it is skipped and the walk goes on), keeps at most a few descriptors open
// however deep the tree is. Returns false when root could not be opened as a folder, or when the
// visitor answered stop or the token was triggered (checked per entry). Callable from any thread;
// the visitor runs on the caller's thread.
bool walkDirectory(const std::filesystem::path &root, const WalkOptions &options,
                   const std::function<WalkAction(const WalkEntry &)> &visit,
                   std::stop_token stop = {});

struct DirectoryEntry
{
    std::filesystem::path path;
    std::string name;
    FileFacts facts;
    friend bool operator==(const DirectoryEntry &, const DirectoryEntry &) = default;
};

// The direct children of one folder, sorted by name, with their facts (links among them not
// followed), each path under `folder` as given. A folder that is itself a symbolic link to a
// folder is listed through the link. Empty when the folder cannot be read.
std::vector<DirectoryEntry> listDirectory(const std::filesystem::path &folder,
                                          bool skipHidden = false);

// Size on disk of a folder's visible contents: the allocated size of every entry below it that
// is not a folder (a symbolic link counts with its own size and is never followed), hidden
// entries and everything below hidden folders left out. A file with several names (hard links)
// counts as `rule` says: by default once, as du counts it. Entries that cannot be examined add
// nothing and an unreadable folder is skipped; 0 when `folder` cannot be opened as a folder.
// Reads several folders at once (see walkInAnyOrder in ParallelWalk.h). Never throws; a
// triggered `stop` ends the walk early with a partial sum.
std::int64_t folderSizeOnDisk(const std::filesystem::path &folder, std::stop_token stop = {},
                              HardLinkRule rule = HardLinkRule::spaceTaken);

} // namespace SorrelPlatform
