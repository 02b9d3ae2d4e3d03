#include "platform/DirectoryWalker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/FolderNames.h"
#include "platform/UniqueFd.h"

namespace SorrelPlatform {

namespace {

// The walk keeps one descriptor open: the folder being read. Each folder's names are read into
// memory and examined, then its subfolders are entered one after the other with openat, and
// the walk climbs back with "..", checked against the device and inode it came from (or, when
// the tree moved meanwhile, reopened from the root name by name).
class Walker final
{
public:
    Walker(const std::filesystem::path &root, const WalkOptions &options,
           const std::function<WalkAction(const WalkEntry &)> &visit, std::stop_token stop)
        : m_root(root), m_options(options), m_visit(visit), m_stop(std::move(stop))
    {}

    bool run()
    {
        UniqueFd folder(open(m_root.c_str(), folderOpenFlags));
        if (folder.get() < 0)
            return false;
        struct stat status;
        if (fstat(folder.get(), &status) != 0)
            return false;

        m_frames.resize(1);
        m_frames[0].device = static_cast<std::uint64_t>(status.st_dev);
        m_frames[0].inode = static_cast<std::uint64_t>(status.st_ino);
        m_folderPath = m_root.native();
        if (m_folderPath.empty() || m_folderPath.back() != '/')
            m_folderPath.push_back('/');
        m_frames[0].pathLength = m_folderPath.size();
        std::size_t level = 0;
        if (!visitFolder(folder.get(), level))
            return false;

        while (true) {
            Frame &frame = m_frames[level];
            if (frame.next < frame.children.size()) {
                const Child child = frame.children[frame.next++];
                const char *name = frame.names.data() + child.offset;
                UniqueFd childFolder(openat(folder.get(), name, folderOpenFlags));
                // The entry may have been replaced since it was examined: enter only the
                // folder that the visitor saw.
                if (childFolder.get() < 0 ||
                    !isSameFolder(childFolder.get(), child.device, child.inode))
                    continue;
                // The path grows by one name from its parent's, so that a deep chain is walked
                // in time linear in its depth.
                m_folderPath.resize(frame.pathLength);
                m_folderPath.append(name, child.length);
                m_folderPath.push_back('/');
                folder = std::move(childFolder);
                ++level;
                if (m_frames.size() <= level)
                    m_frames.emplace_back();
                Frame &next = m_frames[level];
                next.device = child.device;
                next.inode = child.inode;
                next.tag = child.tag;
                next.pathLength = m_folderPath.size();
                if (!visitFolder(folder.get(), level))
                    return false;
                continue;
            }
            if (level == 0)
                return true;
            --level;
            folder = climb(folder.get(), level);
            while (folder.get() < 0) {
                // The parent cannot be reached any more: give up on what is left of it.
                m_frames[level].next = m_frames[level].children.size();
                if (level == 0)
                    return true;
                --level;
                folder = reopenFromRoot(level);
            }
        }
    }

private:
    struct Child
    {
        std::size_t offset;
        std::size_t length;
        std::uint64_t device;
        std::uint64_t inode;
        std::uint32_t tag;
    };

    // One folder on the way down: the subfolders still to enter.
    struct Frame
    {
        std::string names; // subfolder names, each ended by a zero byte
        std::vector<Child> children;
        std::size_t next = 0;
        std::size_t pathLength = 0; // of m_folderPath for this folder, with the final slash
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint32_t tag = 0; // of its entries
    };

    // Examines and visits the entries of the open folder of m_frames[level], noting which
    // subfolders to enter. False when the walk must end.
    bool visitFolder(int fd, std::size_t level)
    {
        Frame &frame = m_frames[level];
        frame.names.clear();
        frame.children.clear();
        frame.next = 0;
        if (!m_names.read(fd, m_options.skipHidden))
            return !m_stop.stop_requested();
        if (m_options.sorted)
            m_names.sort();

        const int depth = static_cast<int>(level) + 1;
        if (m_options.maxDepth >= 0 && depth > m_options.maxDepth)
            return true;
        const bool mayDescend = m_options.maxDepth < 0 || depth < m_options.maxDepth;
        for (std::size_t index = 0; index < m_names.size(); ++index) {
            if (m_stop.stop_requested())
                return false;
            const char *name = m_names.cName(index);
            const std::string_view nameView = m_names.name(index);
            std::optional<FileFacts> facts = fileFactsAt(fd, name);
            if (!facts)
                continue;
            const std::size_t folderLength = m_folderPath.size();
            m_folderPath.append(nameView);
            const WalkEntry entry(m_folderPath, nameView, *facts, depth, frame.tag);
            const WalkAction action = m_visit(entry);
            m_folderPath.resize(folderLength);
            if (action == WalkAction::stop)
                return false;
            if (action == WalkAction::proceed && mayDescend && facts->isDirectory()) {
                frame.children.push_back({frame.names.size(), nameView.size(), facts->device,
                                          facts->inode, entry.folderTagBelow()});
                frame.names.append(name, nameView.size() + 1);
            }
        }
        return true;
    }

    // From the open folder of level + 1, back to the folder of level.
    UniqueFd climb(int fd, std::size_t level)
    {
        UniqueFd parent(openat(fd, "..", folderOpenFlags));
        if (parent && isSameFolder(parent.get(), m_frames[level].device, m_frames[level].inode))
            return parent;
        return reopenFromRoot(level);
    }

    // Opens the folder of level again from the root, name by name, checking each step.
    UniqueFd reopenFromRoot(std::size_t level)
    {
        UniqueFd folder(open(m_root.c_str(), folderOpenFlags));
        if (!folder || !isSameFolder(folder.get(), m_frames[0].device, m_frames[0].inode))
            return {};
        for (std::size_t step = 1; step <= level; ++step) {
            const Frame &above = m_frames[step - 1];
            const Child &child = above.children[above.next - 1];
            UniqueFd next(openat(folder.get(), above.names.data() + child.offset, folderOpenFlags));
            if (!next || !isSameFolder(next.get(), child.device, child.inode))
                return {};
            folder = std::move(next);
        }
        return folder;
    }

    const std::filesystem::path &m_root;
    const WalkOptions &m_options;
    const std::function<WalkAction(const WalkEntry &)> &m_visit;
    std::stop_token m_stop;

    std::vector<Frame> m_frames;
    std::string
        m_folderPath; // the current folder, ending with a slash (each entry's while visited)
    FolderNames m_names;
};

} // namespace

const std::filesystem::path &WalkEntry::path() const
{
    if (!m_path)
        m_path.emplace(pathText);
    return *m_path;
}

bool walkDirectory(const std::filesystem::path &root, const WalkOptions &options,
                   const std::function<WalkAction(const WalkEntry &)> &visit, std::stop_token stop)
{
    if (root.empty() || !visit)
        return false;
    if (options.followRootLink) {
        if (const auto facts = fileFacts(root); facts && facts->isSymlink()) {
            std::error_code error;
            const std::filesystem::path target = std::filesystem::canonical(root, error);
            if (error)
                return false;
            // Entries come named under the resolved folder; hand them on under the root.
            const std::size_t prefix = target.native().size() + 1;
            std::string renamed = root.native();
            if (renamed.back() != '/')
                renamed.push_back('/');
            const std::size_t rootLength = renamed.size();
            // A named function: the walker keeps a reference to it for the whole walk.
            const std::function<WalkAction(const WalkEntry &)> rename =
                [&](const WalkEntry &entry) {
                    renamed.resize(rootLength);
                    renamed.append(entry.pathText.substr(prefix));
                    const WalkEntry renamedEntry(renamed, entry.name, entry.facts, entry.depth,
                                                 entry.folderTag);
                    const WalkAction action = visit(renamedEntry);
                    entry.tagFolder(renamedEntry.folderTagBelow());
                    return action;
                };
            Walker walker(target, options, rename, std::move(stop));
            return walker.run();
        }
    }
    Walker walker(root, options, visit, std::move(stop));
    return walker.run();
}

std::vector<DirectoryEntry> listDirectory(const std::filesystem::path &folder, bool skipHidden)
{
    // A folder kept as a link (a Downloads folder on another disk) is listed as the user sees it.
    std::vector<DirectoryEntry> entries;
    walkDirectory(
        folder,
        WalkOptions{
            .skipHidden = skipHidden, .sorted = true, .maxDepth = 1, .followRootLink = true},
        [&entries](const WalkEntry &entry) {
            entries.push_back(DirectoryEntry{
                .path = entry.path(), .name = std::string(entry.name), .facts = entry.facts});
            return WalkAction::proceed;
        });
    return entries;
}

} // namespace SorrelPlatform
