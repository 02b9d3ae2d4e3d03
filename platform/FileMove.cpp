#include "platform/FileMove.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace SorrelPlatform {

namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

std::error_code errorOf(std::errc value)
{
    return std::make_error_code(value);
}

std::error_code statusAt(const EntryAt &entry, struct stat &status)
{
    if (fstatat(entry.folder, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return lastError();
    return {};
}

bool sameIdentity(const struct stat &status, dev_t device, ino_t inode)
{
    return status.st_dev == device && status.st_ino == inode;
}

// Whether two open folders are one.
bool sameFolder(int a, int b)
{
    struct stat first;
    struct stat second;
    return a == b || (fstat(a, &first) == 0 && fstat(b, &second) == 0 &&
                      first.st_dev == second.st_dev && first.st_ino == second.st_ino);
}

// The same entry, unchanged since the copy took it: a file system may give a new file the
// number of one just removed, and a file written to since is not the one copied. A folder's
// contents are compared entry by entry instead.
bool unchangedSinceCopy(const struct stat &status, const CopiedEntry &copied)
{
    if (!sameIdentity(status, copied.device, copied.inode) ||
        S_ISDIR(status.st_mode) != copied.folder)
        return false;
    return copied.folder || (status.st_ctim.tv_sec == copied.changedAt.tv_sec &&
                             status.st_ctim.tv_nsec == copied.changedAt.tv_nsec);
}

// The status of an open descriptor, which must still be the entry it was opened as (else it
// was swapped meanwhile: device_or_resource_busy).
std::error_code checkOpened(int fd, dev_t device, ino_t inode, struct stat &status)
{
    if (fstat(fd, &status) != 0)
        return lastError();
    if (!sameIdentity(status, device, inode))
        return errorOf(std::errc::device_or_resource_busy);
    return {};
}

UniqueFd openFolderAt(int folder, const std::string &name)
{
    return UniqueFd(openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// A rename after checking that nothing is at the destination, for file systems without an
// exclusive rename. The gap between the check and the rename is unavoidable there.
std::error_code checkedRename(const EntryAt &source, const EntryAt &destination)
{
    struct stat status;
    if (!statusAt(destination, status))
        return errorOf(std::errc::file_exists);
    if (errno != ENOENT)
        return lastError();
    if (renameat(source.folder, source.name.c_str(), destination.folder,
                 destination.name.c_str()) == 0)
        return {};
    return lastError();
}

// Extended attributes travel with a copy where both file systems allow it; a refusal is not a
// failure of the copy. Links carry none on Linux.
void copyExtendedAttributes(int from, int to)
{
#ifndef __APPLE__
    ssize_t size = flistxattr(from, nullptr, 0);
    if (size <= 0)
        return;
    std::string list(static_cast<std::size_t>(size), '\0');
    size = flistxattr(from, list.data(), list.size());
    if (size <= 0)
        return;
    list.resize(static_cast<std::size_t>(size));
    std::string value;
    for (std::size_t start = 0; start < list.size();) {
        std::size_t end = list.find('\0', start);
        if (end == std::string::npos)
            end = list.size();
        std::string name = list.substr(start, end - start);
        start = end + 1;
        ssize_t length = fgetxattr(from, name.c_str(), nullptr, 0);
        if (length < 0)
            continue;
        value.resize(static_cast<std::size_t>(length));
        length = fgetxattr(from, name.c_str(), value.data(), value.size());
        if (length >= 0)
            fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(length), 0);
    }
#else
    (void)from;
    (void)to;
#endif
}

std::error_code copyBytes(int from, int to)
{
#ifdef __linux__
    bool fallback = false;
    while (!fallback) {
        ssize_t count = copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (count == 0)
            return {};
        if (count < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP &&
                errno != EPERM)
                return lastError();
            fallback = true;
        }
    }
#endif
    std::vector<char> buffer(1024 * 1024);
    while (true) {
        ssize_t count = read(from, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        if (count == 0)
            return {};
        for (ssize_t written = 0; written < count;) {
            ssize_t step =
                write(to, buffer.data() + written, static_cast<std::size_t>(count - written));
            if (step < 0) {
                if (errno == EINTR)
                    continue;
                return lastError();
            }
            written += step;
        }
    }
}

std::error_code finishCopy(int from, int to, const struct stat &status)
{
    copyExtendedAttributes(from, to);
    if (fchmod(to, status.st_mode & 07777) != 0)
        return lastError();
    const timespec times[2] = {status.st_atim, status.st_mtim};
    if (futimens(to, times) != 0)
        return lastError();
    return {};
}

std::error_code copyFile(const EntryAt &source, const EntryAt &destination,
                         const struct stat &status, bool &created)
{
    UniqueFd from(
        openat(source.folder, source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!from)
        return lastError();
    struct stat opened;
    if (fstat(from.get(), &opened) != 0)
        return lastError();
    // Swapped since it was listed: the copy would not be what the record says.
    if (!S_ISREG(opened.st_mode) || !sameIdentity(opened, status.st_dev, status.st_ino))
        return errorOf(std::errc::device_or_resource_busy);
    UniqueFd to(openat(destination.folder, destination.name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!to)
        return lastError();
    created = true;
    if (std::error_code error = copyBytes(from.get(), to.get()))
        return error;
    if (std::error_code error = finishCopy(from.get(), to.get(), opened))
        return error;
    if (close(to.release()) != 0)
        return lastError();
    return {};
}

std::error_code copyLink(const EntryAt &source, const EntryAt &destination,
                         const struct stat &status, bool &created)
{
    std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
    while (true) {
        ssize_t length =
            readlinkat(source.folder, source.name.c_str(), target.data(), target.size());
        if (length < 0)
            return lastError();
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            break;
        }
        target.resize(target.size() * 2);
    }
    if (symlinkat(target.c_str(), destination.folder, destination.name.c_str()) != 0)
        return lastError();
    created = true;
    const timespec times[2] = {status.st_atim, status.st_mtim};
    // Some file systems cannot date a link; the link itself is what matters.
    utimensat(destination.folder, destination.name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return {};
}

// Copies one entry that is not a folder (a file, a link or a FIFO) whose status was taken
// before; `created` says whether anything was made at the destination (which a failure must
// then remove).
std::error_code copyLeaf(const EntryAt &source, const EntryAt &destination,
                         const struct stat &status, bool &created)
{
    if (S_ISREG(status.st_mode))
        return copyFile(source, destination, status, created);
    if (S_ISLNK(status.st_mode))
        return copyLink(source, destination, status, created);
    if (!S_ISFIFO(status.st_mode))
        return errorOf(std::errc::operation_not_supported);
    if (mkfifoat(destination.folder, destination.name.c_str(), status.st_mode & 07777) != 0)
        return lastError();
    created = true;
    // A FIFO opened without blocking for reading can be dated and given its mode by descriptor.
    UniqueFd fifo(openat(destination.folder, destination.name.c_str(),
                         O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fifo)
        return lastError();
    const timespec times[2] = {status.st_atim, status.st_mtim};
    if (fchmod(fifo.get(), status.st_mode & 07777) != 0 || futimens(fifo.get(), times) != 0)
        return lastError();
    return {};
}

void announce(const ChangeHook &beforeChange)
{
    if (beforeChange)
        beforeChange();
}

// The entry `name` in the open folder `folder`. Inner entries of a walk carry no path: building
// one per level would cost memory in the square of the depth.
EntryAt entryIn(int folder, const std::string &name)
{
    return {.folder = folder, .name = name, .path = {}};
}

CopiedEntry recordOf(const std::string &name, const struct stat &status)
{
    return {.name = name,
            .device = status.st_dev,
            .inode = status.st_ino,
            .changedAt = status.st_ctim,
            .folder = S_ISDIR(status.st_mode),
            .end = 0};
}

// A way down one tree and back up that holds a single descriptor whatever the depth: down with
// a folder the caller opened below the current one, back up with "..", which must be the very
// folder it came down from (else the tree was moved meanwhile, and the walk stops rather than
// act elsewhere).
class FolderWalk final
{
public:
    explicit FolderWalk(UniqueFd top) : m_fd(std::move(top)) {}

    int fd() const { return m_fd.get(); }
    bool atTop() const { return m_above.empty(); }

    // Makes `child`, opened below the current folder, the current folder.
    std::error_code enter(UniqueFd child)
    {
        struct stat status;
        if (fstat(m_fd.get(), &status) != 0)
            return lastError();
        m_above.push_back({status.st_dev, status.st_ino});
        m_fd = std::move(child);
        return {};
    }

    // Goes back up to the folder above; `left`, when given, receives the folder left.
    std::error_code leave(UniqueFd *left = nullptr)
    {
        UniqueFd parent(openat(m_fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent)
            return lastError();
        struct stat status;
        if (fstat(parent.get(), &status) != 0)
            return lastError();
        if (!sameIdentity(status, m_above.back().device, m_above.back().inode))
            return errorOf(std::errc::device_or_resource_busy);
        m_above.pop_back();
        UniqueFd child = std::exchange(m_fd, std::move(parent));
        if (left)
            *left = std::move(child);
        return {};
    }

private:
    struct Identity
    {
        dev_t device;
        ino_t inode;
    };
    UniqueFd m_fd;
    std::vector<Identity> m_above;
};

// A folder being gone through: its names (listed once, when it was entered) and the next one.
struct ListedFolder
{
    std::vector<std::string> names;
    std::size_t next = 0;
};

std::error_code listSorted(int fd, ListedFolder &folder)
{
    if (std::error_code error = folderEntryNames(fd, folder.names))
        return error;
    // In name order, so that a copy's record, and a removal that follows it, are the same each
    // time.
    std::sort(folder.names.begin(), folder.names.end());
    return {};
}

// Opens the folder `name` below `parent` for reading, checked to be the entry whose status was
// taken; its status when opened goes to `opened`.
std::error_code openChecked(int parent, const std::string &name, const struct stat &status,
                            UniqueFd &folder, struct stat &opened)
{
    folder = openFolderAt(parent, name);
    if (!folder)
        return lastError();
    return checkOpened(folder.get(), status.st_dev, status.st_ino, opened);
}

// The folder of a copy: its source's names and status (applied to the copy when it is left).
struct CopyFrame
{
    ListedFolder listed;
    std::size_t record = 0;
    struct stat status;
};

// Copies the folder `source` into `destination`, entry by entry, without recursion.
std::error_code copyFolder(const EntryAt &source, const EntryAt &destination,
                           const struct stat &status, CopyRecord &copied,
                           const ChangeHook &beforeChange, bool &created)
{
    UniqueFd from;
    struct stat opened;
    if (std::error_code error = openChecked(source.folder, source.name, status, from, opened))
        return error;
    announce(beforeChange);
    // The folder stays writable while it is filled; its own permissions come last.
    if (mkdirat(destination.folder, destination.name.c_str(), S_IRWXU) != 0)
        return lastError();
    created = true;
    UniqueFd to = openFolderAt(destination.folder, destination.name);
    if (!to)
        return lastError();
    copied.entries.push_back(recordOf(source.name, opened));
    std::vector<CopyFrame> frames(1);
    frames[0].status = opened;
    if (std::error_code error = listSorted(from.get(), frames[0].listed))
        return error;
    FolderWalk fromWalk(std::move(from));
    FolderWalk toWalk(std::move(to));
    while (true) {
        CopyFrame &frame = frames.back();
        if (frame.listed.next < frame.listed.names.size()) {
            const std::string name = frame.listed.names[frame.listed.next++];
            struct stat childStatus;
            if (fstatat(fromWalk.fd(), name.c_str(), &childStatus, AT_SYMLINK_NOFOLLOW) != 0)
                return lastError();
            const std::size_t index = copied.entries.size();
            if (!S_ISDIR(childStatus.st_mode)) {
                copied.entries.push_back(recordOf(name, childStatus));
                copied.entries.back().end = index + 1;
                announce(beforeChange);
                bool ignored = false;
                if (std::error_code error =
                        copyLeaf(entryIn(fromWalk.fd(), name), entryIn(toWalk.fd(), name),
                                 childStatus, ignored))
                    return error;
                continue;
            }
            UniqueFd childFrom;
            struct stat childOpened;
            if (std::error_code error =
                    openChecked(fromWalk.fd(), name, childStatus, childFrom, childOpened))
                return error;
            announce(beforeChange);
            if (mkdirat(toWalk.fd(), name.c_str(), S_IRWXU) != 0)
                return lastError();
            UniqueFd childTo = openFolderAt(toWalk.fd(), name);
            if (!childTo)
                return lastError();
            copied.entries.push_back(recordOf(name, childOpened));
            CopyFrame next{.listed = {}, .record = index, .status = childOpened};
            if (std::error_code error = listSorted(childFrom.get(), next.listed))
                return error;
            if (std::error_code error = fromWalk.enter(std::move(childFrom)))
                return error;
            if (std::error_code error = toWalk.enter(std::move(childTo)))
                return error;
            frames.push_back(std::move(next));
            continue;
        }
        copied.entries[frame.record].end = copied.entries.size();
        const struct stat folderStatus = frame.status;
        frames.pop_back();
        if (frames.empty())
            return finishCopy(fromWalk.fd(), toWalk.fd(), folderStatus);
        UniqueFd doneFrom;
        UniqueFd doneTo;
        if (std::error_code error = fromWalk.leave(&doneFrom))
            return error;
        if (std::error_code error = toWalk.leave(&doneTo))
            return error;
        // Its times and permissions once nothing more is written into it.
        if (std::error_code error = finishCopy(doneFrom.get(), doneTo.get(), folderStatus))
            return error;
    }
}

// Makes a folder readable, writable and searchable by its owner, through the folder itself
// (a link swapped in for it is never changed).
void openUpFolder(int parent, const char *name)
{
    UniqueFd handle(openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!handle || fstat(handle.get(), &status) != 0)
        return;
#ifdef __linux__
    // An O_PATH descriptor cannot be changed directly; its /proc entry names that same folder.
    const std::string self = "/proc/self/fd/" + std::to_string(handle.get());
    chmod(self.c_str(), (status.st_mode & 07777) | S_IRWXU);
#else
    fchmod(handle.get(), (status.st_mode & 07777) | S_IRWXU);
#endif
}

// Opens a folder for removal, making it readable, writable and searchable by its owner first
// where needed (a read-only tree can then be removed by its owner); invalid when it cannot be
// opened.
UniqueFd openForRemoval(int parent, const char *name)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(openat(parent, name, flags));
    if (!fd && errno == EACCES) {
        openUpFolder(parent, name);
        fd.reset(openat(parent, name, flags));
    }
    if (!fd)
        return fd;
    struct stat status;
    if (fstat(fd.get(), &status) == 0 && (status.st_mode & S_IRWXU) != S_IRWXU)
        fchmod(fd.get(), (status.st_mode & 07777) | S_IRWXU);
    return fd;
}

// One folder on the way down a removal: its name in its parent and its subfolders still to
// remove.
struct RemovalFrame
{
    std::string name;
    std::vector<std::string> folders;
};

// Removes everything but the subfolders of an open folder, noting those in the frame.
std::error_code removeFiles(int fd, RemovalFrame &frame, const ChangeHook &beforeChange)
{
    std::vector<std::string> names;
    std::error_code firstError = folderEntryNames(fd, names);
    for (const std::string &name : names) {
        struct stat status;
        if (fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(status.st_mode)) {
            frame.folders.push_back(name);
            continue;
        }
        announce(beforeChange);
        if (unlinkat(fd, name.c_str(), 0) != 0 && !firstError)
            firstError = lastError();
    }
    return firstError;
}

// Removes a folder's contents with one descriptor open at a time, however deep the tree.
std::error_code removeContents(UniqueFd fd, const ChangeHook &beforeChange)
{
    std::vector<RemovalFrame> frames(1);
    std::error_code firstError = removeFiles(fd.get(), frames[0], beforeChange);
    auto note = [&firstError](std::error_code error) {
        if (error && !firstError)
            firstError = error;
    };
    FolderWalk walk(std::move(fd));
    while (true) {
        RemovalFrame &top = frames.back();
        if (!top.folders.empty()) {
            std::string name = std::move(top.folders.back());
            top.folders.pop_back();
            UniqueFd child = openForRemoval(walk.fd(), name.c_str());
            if (!child) {
                note(lastError());
                continue;
            }
            if (std::error_code error = walk.enter(std::move(child))) {
                note(error);
                continue;
            }
            RemovalFrame next{.name = std::move(name), .folders = {}};
            note(removeFiles(walk.fd(), next, beforeChange));
            frames.push_back(std::move(next));
            continue;
        }
        if (frames.size() == 1)
            break;
        const std::string name = std::move(top.name);
        frames.pop_back();
        if (std::error_code error = walk.leave()) {
            // The tree moved while it was being removed: stop rather than remove elsewhere.
            note(error);
            return firstError;
        }
        announce(beforeChange);
        if (unlinkat(walk.fd(), name.c_str(), AT_REMOVEDIR) != 0)
            note(lastError());
    }
    return firstError;
}

// Whether a folder, opened, lets its entries be removed: writable and searchable (its owner can
// make a read-only folder so, as the removal then does).
std::error_code checkFolderRemovable(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return lastError();
    if (faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0 &&
        (errno != EACCES || status.st_uid != geteuid()))
        return lastError();
    return {};
}

// Whether every folder of a tree lets its entries be removed, and can be read so that it can
// be emptied. The folder holding the tree is checked by the caller.
std::error_code checkRemovable(const EntryAt &entry)
{
    struct stat status;
    if (std::error_code error = statusAt(entry, status))
        return error;
    if (!S_ISDIR(status.st_mode))
        return {};
    UniqueFd top = openFolderAt(entry.folder, entry.name);
    if (!top)
        return lastError();
    if (std::error_code error = checkFolderRemovable(top.get()))
        return error;
    std::vector<ListedFolder> frames(1);
    if (std::error_code error = folderEntryNames(top.get(), frames[0].names))
        return error;
    FolderWalk walk(std::move(top));
    while (true) {
        ListedFolder &frame = frames.back();
        if (frame.next < frame.names.size()) {
            const std::string name = frame.names[frame.next++];
            if (fstatat(walk.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
                return lastError();
            if (!S_ISDIR(status.st_mode))
                continue;
            UniqueFd child = openFolderAt(walk.fd(), name);
            if (!child)
                return lastError();
            if (std::error_code error = checkFolderRemovable(child.get()))
                return error;
            ListedFolder next;
            if (std::error_code error = folderEntryNames(child.get(), next.names))
                return error;
            if (std::error_code error = walk.enter(std::move(child)))
                return error;
            frames.push_back(std::move(next));
            continue;
        }
        frames.pop_back();
        if (frames.empty())
            return {};
        if (std::error_code error = walk.leave())
            return error;
    }
}

std::error_code checkUnchanged(const EntryAt &entry, const CopiedEntry &copied)
{
    struct stat status;
    if (std::error_code error = statusAt(entry, status))
        return error;
    if (!unchangedSinceCopy(status, copied))
        return errorOf(std::errc::device_or_resource_busy);
    return {};
}

// A folder of a record being gone through: its index in the record and that of its next
// content.
struct RecordFrame
{
    std::size_t folder;
    std::size_t next;
};

std::size_t contentCount(const CopyRecord &copied, std::size_t folder)
{
    std::size_t count = 0;
    for (std::size_t child = folder + 1; child < copied.entries[folder].end;
         child = copied.entries[child].end)
        ++count;
    return count;
}

// Whether the folder open at `fd` holds as many entries as the record says it had.
std::error_code checkCount(int fd, const CopyRecord &copied, std::size_t folder)
{
    std::vector<std::string> names;
    if (std::error_code error = folderEntryNames(fd, names))
        return error;
    // Something was added since the copy listed this folder.
    if (names.size() != contentCount(copied, folder))
        return errorOf(std::errc::directory_not_empty);
    return {};
}

// Goes through the record below its top folder (open as `top`), each entry first checked to be
// unchanged since the copy: anything but a folder goes to `onFile`; a folder is opened by
// `openFolder`, checked to be the one copied, handed to `onEnter`, gone through, and, once left,
// handed to `onLeave` with the descriptor of the folder holding it. Stops at the first error.
template <typename OnFile, typename OpenFolder, typename OnEnter, typename OnLeave>
std::error_code walkRecord(UniqueFd top, const CopyRecord &copied, OnFile onFile,
                           OpenFolder openFolder, OnEnter onEnter, OnLeave onLeave)
{
    FolderWalk walk(std::move(top));
    std::vector<RecordFrame> frames{{0, 1}};
    while (true) {
        RecordFrame &frame = frames.back();
        if (frame.next < copied.entries[frame.folder].end) {
            const std::size_t index = frame.next;
            const CopiedEntry &child = copied.entries[index];
            frame.next = child.end;
            if (std::error_code error = checkUnchanged(entryIn(walk.fd(), child.name), child))
                return error;
            if (!child.folder) {
                if (std::error_code error = onFile(walk.fd(), child))
                    return error;
                continue;
            }
            UniqueFd folder = openFolder(walk.fd(), child);
            if (!folder)
                return lastError();
            struct stat opened;
            if (std::error_code error =
                    checkOpened(folder.get(), child.device, child.inode, opened))
                return error;
            if (std::error_code error = onEnter(folder.get(), index))
                return error;
            if (std::error_code error = walk.enter(std::move(folder)))
                return error;
            frames.push_back({index, index + 1});
            continue;
        }
        const std::size_t done = frame.folder;
        frames.pop_back();
        if (frames.empty())
            return {};
        if (std::error_code error = walk.leave())
            return error;
        if (std::error_code error = onLeave(walk.fd(), copied.entries[done]))
            return error;
    }
}

std::error_code nothingToDo(int, const CopiedEntry &)
{
    return {};
}

// Whether the tree at `entry` holds exactly what the copy took, each entry the one copied.
std::error_code matchesCopy(const EntryAt &entry, const CopyRecord &copied)
{
    if (copied.entries.empty())
        return errorOf(std::errc::invalid_argument);
    if (std::error_code error = checkUnchanged(entry, copied.entries[0]))
        return error;
    if (!copied.entries[0].folder)
        return {};
    UniqueFd top = openFolderAt(entry.folder, entry.name);
    if (!top)
        return lastError();
    if (std::error_code error = checkCount(top.get(), copied, 0))
        return error;
    return walkRecord(
        std::move(top), copied, nothingToDo,
        [](int parent, const CopiedEntry &child) { return openFolderAt(parent, child.name); },
        [&copied](int fd, std::size_t index) { return checkCount(fd, copied, index); },
        nothingToDo);
}

// Removes from `entry` only what the copy took, bottom-up, each entry checked by identity
// first; stops at the first entry that cannot go.
std::error_code removeCopied(const EntryAt &entry, const CopyRecord &copied,
                             const ChangeHook &beforeChange)
{
    if (copied.entries.empty())
        return errorOf(std::errc::invalid_argument);
    const CopiedEntry &topRecord = copied.entries[0];
    if (std::error_code error = checkUnchanged(entry, topRecord))
        return error;
    const auto removeAt = [&beforeChange](int folder, const std::string &name,
                                          int flags) -> std::error_code {
        announce(beforeChange);
        if (unlinkat(folder, name.c_str(), flags) != 0)
            return lastError();
        return {};
    };
    if (topRecord.folder) {
        UniqueFd top = openForRemoval(entry.folder, entry.name.c_str());
        if (!top)
            return lastError();
        struct stat opened;
        if (std::error_code error =
                checkOpened(top.get(), topRecord.device, topRecord.inode, opened))
            return error;
        if (std::error_code error = walkRecord(
                std::move(top), copied,
                [&](int folder, const CopiedEntry &child) {
                    return removeAt(folder, child.name, 0);
                },
                [](int parent, const CopiedEntry &child) {
                    return openForRemoval(parent, child.name.c_str());
                },
                [](int, std::size_t) { return std::error_code{}; },
                [&](int parent, const CopiedEntry &child) {
                    return removeAt(parent, child.name, AT_REMOVEDIR);
                }))
            return error;
    }
    return removeAt(entry.folder, entry.name, topRecord.folder ? AT_REMOVEDIR : 0);
}

std::error_code renameExclusive(const EntryAt &source, const EntryAt &destination)
{
#ifdef __APPLE__
    if (renameatx_np(source.folder, source.name.c_str(), destination.folder,
                     destination.name.c_str(), RENAME_EXCL) == 0)
        return {};
#else
    if (renameat2(source.folder, source.name.c_str(), destination.folder, destination.name.c_str(),
                  RENAME_NOREPLACE) == 0)
        return {};
#endif
    return lastError();
}

} // namespace

std::error_code folderEntryNames(int fd, std::vector<std::string> &names)
{
    UniqueFd copy(dup(fd));
    if (!copy)
        return lastError();
    DIR *stream = fdopendir(copy.get());
    if (stream == nullptr)
        return lastError();
    copy.release();
    // The duplicate shares its read position with fd: start from the beginning.
    rewinddir(stream);
    errno = 0;
    while (const dirent *record = readdir(stream)) {
        std::string_view name = record->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
        errno = 0;
    }
    std::error_code error = errno != 0 ? lastError() : std::error_code{};
    closedir(stream);
    return error;
}

std::error_code openEntry(const std::filesystem::path &path, OpenedEntry &opened)
{
    std::filesystem::path written = path;
    if (!written.has_filename() && written.has_relative_path())
        written = written.parent_path();
    const std::string name = written.filename().native();
    if (name.empty() || name == "." || name == "..")
        return errorOf(std::errc::invalid_argument);
    std::filesystem::path folder = written.parent_path();
    if (folder.empty())
        folder = ".";
    UniqueFd fd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return lastError();
    opened.folder = std::move(fd);
    opened.entry = EntryAt{.folder = opened.folder.get(), .name = name, .path = written};
    return {};
}

std::error_code openFolderBelow(int base, const std::filesystem::path &relative, bool create,
                                UniqueFd &folder)
{
    UniqueFd current(openat(base, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current)
        return lastError();
    for (const std::filesystem::path &component : relative) {
        const std::string &name = component.native();
        if (name.empty() || name == ".")
            continue;
        if (name == "..")
            return errorOf(std::errc::invalid_argument);
        if (create && mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
            return lastError();
        UniqueFd next(
            openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            return lastError();
        current = std::move(next);
    }
    folder = std::move(current);
    return {};
}

std::error_code openEntryMakingFolders(const std::filesystem::path &path, const PlaceCheck &allowed,
                                       OpenedEntry &opened)
{
    std::filesystem::path written = path;
    if (!written.has_filename() && written.has_relative_path())
        written = written.parent_path();
    for (const std::filesystem::path &component : written.relative_path()) {
        if (component == "." || component == "..")
            return errorOf(std::errc::invalid_argument);
    }
    const std::string name = written.filename().native();
    if (name.empty())
        return errorOf(std::errc::invalid_argument);

    // The deepest folder of the path that exists, and the names below it that do not.
    std::filesystem::path existing = written.parent_path();
    if (existing.empty())
        existing = ".";
    std::vector<std::string> missing;
    UniqueFd base;
    while (true) {
        base.reset(open(existing.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (base)
            break;
        if (errno != ENOENT || !existing.has_relative_path() || !existing.has_filename())
            return lastError();
        missing.push_back(existing.filename().native());
        existing = existing.parent_path();
        if (existing.empty())
            existing = ".";
    }
    std::reverse(missing.begin(), missing.end());
    std::filesystem::path below;
    for (const std::string &folder : missing)
        below /= folder;

    const std::filesystem::path real = descriptorPath(base.get());
    if (real.empty())
        return errorOf(std::errc::no_such_file_or_directory);
    if (allowed && !allowed(real / below / name))
        return errorOf(std::errc::operation_not_permitted);
    UniqueFd folder;
    if (std::error_code error = openFolderBelow(base.get(), below, true, folder))
        return error;
    if (!missing.empty() && allowed) {
        const std::filesystem::path made = descriptorPath(folder.get());
        if (made.empty() || !allowed(made / name))
            return errorOf(std::errc::operation_not_permitted);
    }
    opened.folder = std::move(folder);
    opened.entry = EntryAt{.folder = opened.folder.get(), .name = name, .path = written};
    return {};
}

std::error_code renamePathWithoutReplacing(const std::filesystem::path &source,
                                           const std::filesystem::path &destination)
{
    OpenedEntry from;
    if (std::error_code error = openEntry(source, from))
        return error;
    OpenedEntry to;
    if (std::error_code error = openEntry(destination, to))
        return error;
    return renameWithoutReplacing(from.entry, to.entry);
}

std::filesystem::path descriptorPath(int fd)
{
#ifdef __APPLE__
    char buffer[PATH_MAX];
    if (fcntl(fd, F_GETPATH, buffer) == 0)
        return buffer;
    return {};
#else
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    std::string target(PATH_MAX, '\0');
    while (true) {
        const ssize_t length = readlink(self.c_str(), target.data(), target.size());
        if (length < 0)
            return {};
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            break;
        }
        target.resize(target.size() * 2);
    }
    // Anything but an absolute path ("anon_inode:…", a folder since removed) says nothing.
    if (target.empty() || target.front() != '/' || target.ends_with(" (deleted)"))
        return {};
    return target;
#endif
}

std::error_code renameWithoutReplacing(const EntryAt &source, const EntryAt &destination)
{
    std::error_code error = renameExclusive(source, destination);
    if (error.value() != EINVAL && error.value() != ENOSYS && error.value() != ENOTSUP)
        return error;

    // The file system has no exclusive rename.
    struct stat status;
    if (std::error_code statusError = statusAt(source, status))
        return statusError;
    if (!S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode)) {
        // A hard link fails when the destination exists, so nothing can be replaced.
        if (linkat(source.folder, source.name.c_str(), destination.folder, destination.name.c_str(),
                   0) == 0) {
            if (unlinkat(source.folder, source.name.c_str(), 0) == 0)
                return {};
            error = lastError();
            unlinkat(destination.folder, destination.name.c_str(), 0);
            return error;
        }
        if (errno == EEXIST || errno == EXDEV || errno == ENOENT)
            return lastError();
    }
    return checkedRename(source, destination);
}

std::error_code copyTree(const EntryAt &source, const EntryAt &destination, CopyRecord &copied,
                         const ChangeHook &beforeChange)
{
    copied.entries.clear();
    struct stat status;
    if (std::error_code error = statusAt(source, status))
        return error;
    struct stat existing;
    if (!statusAt(destination, existing))
        return errorOf(std::errc::file_exists);
    if (errno != ENOENT)
        return lastError();

    bool created = false;
    std::error_code error;
    if (S_ISDIR(status.st_mode)) {
        error = copyFolder(source, destination, status, copied, beforeChange, created);
    } else {
        copied.entries.push_back(recordOf(source.name, status));
        copied.entries.back().end = 1;
        announce(beforeChange);
        error = copyLeaf(source, destination, status, created);
    }
    if (error && created)
        removeTree(destination);
    return error;
}

namespace {

// Flushes the entry `name` of the open folder `folder` when it is a regular file (a link or a
// FIFO is all in its entry, which its folder's flush carries).
std::error_code flushFileAt(int folder, const std::string &name, const FlushStep &flush)
{
    const UniqueFd file(
        openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (!file && errno == ELOOP)
        return {};
    // A file its owner may not read is flushed with its whole file system.
    if (!file)
        return errno == EACCES || errno == EPERM ? flushFileSystemOf(folder, flush) : lastError();
    if (fstat(file.get(), &status) != 0)
        return lastError();
    return S_ISREG(status.st_mode) ? runFlush(flush, file.get(), FlushKind::file)
                                   : std::error_code{};
}

// Flushes every entry of a copied tree (open as `top`, its record `copied`): each file, then
// each folder once its entries are flushed. For small trees: one descriptor per level.
std::error_code flushTreeEntries(UniqueFd top, const CopyRecord &copied, const FlushStep &flush)
{
    struct Frame
    {
        UniqueFd fd;
        std::size_t folder;
        std::size_t next;
    };
    std::vector<Frame> frames;
    frames.push_back({std::move(top), 0, 1});
    while (!frames.empty()) {
        Frame &frame = frames.back();
        if (frame.next < copied.entries[frame.folder].end) {
            const CopiedEntry &child = copied.entries[frame.next];
            const std::size_t index = frame.next;
            frame.next = child.end;
            if (!child.folder) {
                if (std::error_code error = flushFileAt(frame.fd.get(), child.name, flush))
                    return error;
                continue;
            }
            UniqueFd folder = openFolderAt(frame.fd.get(), child.name);
            if (!folder && (errno == EACCES || errno == EPERM))
                return flushFileSystemOf(frame.fd.get(), flush);
            if (!folder)
                return lastError();
            frames.push_back({std::move(folder), index, index + 1});
            continue;
        }
        if (std::error_code error = runFlush(flush, frame.fd.get(), FlushKind::folder))
            return error;
        frames.pop_back();
    }
    return {};
}

std::error_code putBackMissing(const EntryAt &copy, const EntryAt &original,
                               const ChangeHook &beforeChange)
{
    CopyRecord ignored;
    struct stat status;
    if (statusAt(original, status)) {
        if (errno != ENOENT)
            return lastError();
        return copyTree(copy, original, ignored, beforeChange);
    }
    struct stat copyStatus;
    if (std::error_code error = statusAt(copy, copyStatus))
        return error;
    if (!S_ISDIR(status.st_mode) || !S_ISDIR(copyStatus.st_mode))
        return {};
    UniqueFd copyTop = openFolderAt(copy.folder, copy.name);
    UniqueFd originalTop = openFolderAt(original.folder, original.name);
    if (!copyTop || !originalTop)
        return lastError();
    std::vector<ListedFolder> frames(1);
    if (std::error_code error = folderEntryNames(copyTop.get(), frames[0].names))
        return error;
    FolderWalk copyWalk(std::move(copyTop));
    FolderWalk originalWalk(std::move(originalTop));
    std::error_code firstError;
    while (true) {
        ListedFolder &frame = frames.back();
        if (frame.next < frame.names.size()) {
            const std::string name = frame.names[frame.next++];
            std::error_code error;
            if (fstatat(originalWalk.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                error = errno == ENOENT
                            ? copyTree(entryIn(copyWalk.fd(), name),
                                       entryIn(originalWalk.fd(), name), ignored, beforeChange)
                            : lastError();
            } else if (S_ISDIR(status.st_mode) &&
                       fstatat(copyWalk.fd(), name.c_str(), &copyStatus, AT_SYMLINK_NOFOLLOW) ==
                           0 &&
                       S_ISDIR(copyStatus.st_mode)) {
                UniqueFd copyChild = openFolderAt(copyWalk.fd(), name);
                UniqueFd originalChild = openFolderAt(originalWalk.fd(), name);
                ListedFolder next;
                if (!copyChild || !originalChild)
                    error = lastError();
                else if (!(error = folderEntryNames(copyChild.get(), next.names)) &&
                         !(error = copyWalk.enter(std::move(copyChild))) &&
                         !(error = originalWalk.enter(std::move(originalChild))))
                    frames.push_back(std::move(next));
            }
            if (error && !firstError)
                firstError = error;
            continue;
        }
        frames.pop_back();
        if (frames.empty())
            return firstError;
        std::error_code error = copyWalk.leave();
        if (!error)
            error = originalWalk.leave();
        if (error)
            return firstError ? firstError : error;
    }
}

} // namespace

std::error_code putBackFromCopy(const EntryAt &copy, const EntryAt &original,
                                const ChangeHook &beforeChange, const FlushStep &flush)
{
    // What was put back must be on the disk before the copy it came from may go.
    std::error_code error = putBackMissing(copy, original, beforeChange);
    const std::error_code flushed = flushFileSystemOf(original.folder, flush);
    return error ? error : flushed;
}

std::error_code flushCopy(const EntryAt &copy, const CopyRecord &copied, const FlushStep &flush)
{
    if (copied.entries.empty())
        return errorOf(std::errc::invalid_argument);
    // One flush of a whole file system also writes out what every other program has written to
    // it, which on a busy disk takes seconds: worth it only where one flush per entry would cost
    // more.
    if (copied.entries.size() > flushEachEntryLimit)
        return flushFileSystemOf(copy.folder, flush);
    if (copied.entries[0].folder) {
        UniqueFd top = openFolderAt(copy.folder, copy.name);
        if (!top && (errno == EACCES || errno == EPERM))
            return flushFileSystemOf(copy.folder, flush);
        if (!top)
            return lastError();
        if (std::error_code error = flushTreeEntries(std::move(top), copied, flush))
            return error;
    } else if (std::error_code error = flushFileAt(copy.folder, copy.name, flush)) {
        return error;
    }
    return flushFolder(copy.folder, flush);
}

std::error_code moveEntry(const EntryAt &source, const EntryAt &destination, const MoveSteps &steps)
{
    struct stat status;
    if (std::error_code error = statusAt(source, status))
        return error;
    announce(steps.beforeChange);
    std::error_code error = steps.rename(source, destination);
    if (!error) {
        // The entry has moved whatever the flushes say; they only make the move survive a power
        // cut before the caller records it.
        flushFolder(destination.folder, steps.flush);
        if (!sameFolder(source.folder, destination.folder))
            flushFolder(source.folder, steps.flush);
        return error;
    }
    if (error != std::errc::cross_device_link)
        return error;

    // A source that cannot be removed afterwards would leave two copies: refuse before copying.
    if (faccessat(source.folder, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return lastError();
    if (std::error_code removable = checkRemovable(source))
        return removable;
    const auto enter = [&steps](MovePhase phase) {
        if (steps.enterPhase)
            steps.enterPhase(phase);
    };
    enter(MovePhase::copying);
    CopyRecord copied;
    if (std::error_code copyError = steps.copy
                                        ? steps.copy(source, destination, copied)
                                        : copyTree(source, destination, copied, steps.beforeChange))
        return copyError;

    // Only what the copy took may go; anything that appeared meanwhile keeps the item whole at
    // its source.
    error = matchesCopy(source, copied);
    if (!error && steps.checkCopy)
        error = steps.checkCopy(source, destination);
    if (!error && steps.deferSourceRemoval) {
        // The caller flushes this copy with others, then calls finishMove.
        *steps.deferSourceRemoval = std::move(copied);
        return {};
    }
    // The copy is on the disk before anything says it is complete, and before its source goes.
    if (!error)
        error = flushCopy(destination, copied, steps.flush);
    if (!error) {
        enter(MovePhase::copied);
        return finishMove(source, destination, copied, steps);
    }
    removeTree(destination, steps.beforeChange);
    return error;
}

std::error_code finishMove(const EntryAt &source, const EntryAt &destination,
                           const CopyRecord &copied, const MoveSteps &steps)
{
    const auto enter = [&steps](MovePhase phase) {
        if (steps.enterPhase)
            steps.enterPhase(phase);
    };
    enter(MovePhase::removingSource);
    const std::error_code error = removeCopied(source, copied, steps.beforeChange);
    if (!error) {
        if (!steps.deferSourceRemoval)
            flushFolder(source.folder, steps.flush);
        return error;
    }
    enter(MovePhase::puttingBack);
    putBackFromCopy(destination, source, steps.beforeChange, steps.flush);
    removeTree(destination, steps.beforeChange);
    return error;
}

std::error_code moveItem(const std::filesystem::path &source,
                         const std::filesystem::path &destination, const MoveSteps &steps)
{
    OpenedEntry from;
    if (std::error_code error = openEntry(source, from))
        return error;
    OpenedEntry to;
    if (std::error_code error = openEntry(destination, to))
        return error;
    return moveEntry(from.entry, to.entry, steps);
}

std::error_code copyTree(const std::filesystem::path &source,
                         const std::filesystem::path &destination)
{
    OpenedEntry from;
    if (std::error_code error = openEntry(source, from))
        return error;
    OpenedEntry to;
    if (std::error_code error = openEntry(destination, to))
        return error;
    CopyRecord copied;
    return copyTree(from.entry, to.entry, copied);
}

std::error_code removeTree(const EntryAt &entry, const ChangeHook &beforeChange)
{
    struct stat status;
    if (std::error_code error = statusAt(entry, status))
        return error;
    if (!S_ISDIR(status.st_mode)) {
        announce(beforeChange);
        if (unlinkat(entry.folder, entry.name.c_str(), 0) != 0)
            return lastError();
        return {};
    }
    UniqueFd fd = openForRemoval(entry.folder, entry.name.c_str());
    if (!fd)
        return lastError();
    std::error_code error = removeContents(std::move(fd), beforeChange);
    announce(beforeChange);
    if (unlinkat(entry.folder, entry.name.c_str(), AT_REMOVEDIR) != 0 && !error)
        error = lastError();
    return error;
}

std::error_code removeTree(const std::filesystem::path &path)
{
    if (path.empty())
        return errorOf(std::errc::invalid_argument);
    OpenedEntry opened;
    if (std::error_code error = openEntry(path, opened))
        return error;
    return removeTree(opened.entry);
}

std::string describeError(const std::error_code &error)
{
    if (!error)
        return {};
    return error.message();
}

} // namespace SorrelPlatform
