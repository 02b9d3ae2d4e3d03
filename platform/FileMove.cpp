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

// The entry `name` in the open folder `folder`, which is `parent`.
EntryAt childOf(int folder, const EntryAt &parent, const std::string &name)
{
    return {.folder = folder, .name = name, .path = parent.path / name};
}

bool sameIdentity(const struct stat &status, dev_t device, ino_t inode)
{
    return status.st_dev == device && status.st_ino == inode;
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

// Copies one entry whose status was taken before; `created` says whether anything was made at
// the destination (which a failure must then remove).
std::error_code copyEntry(const EntryAt &source, const EntryAt &destination,
                          const struct stat &status, CopiedEntry &copied, bool &created);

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

std::error_code copyFolder(const EntryAt &source, const EntryAt &destination,
                           const struct stat &status, CopiedEntry &copied, bool &created)
{
    UniqueFd from = openFolderAt(source.folder, source.name);
    if (!from)
        return lastError();
    struct stat opened;
    if (std::error_code error = checkOpened(from.get(), status.st_dev, status.st_ino, opened))
        return error;
    // The folder stays writable while it is filled; its own permissions come last.
    if (mkdirat(destination.folder, destination.name.c_str(), S_IRWXU) != 0)
        return lastError();
    created = true;
    UniqueFd to = openFolderAt(destination.folder, destination.name);
    if (!to)
        return lastError();
    std::vector<std::string> names;
    if (std::error_code error = folderEntryNames(from.get(), names))
        return error;
    // In name order, so that the record, and a removal that follows it, are the same each time.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        const EntryAt child = childOf(from.get(), source, name);
        struct stat childStatus;
        if (std::error_code error = statusAt(child, childStatus))
            return error;
        bool childCreated = false;
        CopiedEntry &record = copied.children.emplace_back();
        if (std::error_code error = copyEntry(child, childOf(to.get(), destination, name),
                                              childStatus, record, childCreated))
            return error;
    }
    return finishCopy(from.get(), to.get(), opened);
}

std::error_code copyEntry(const EntryAt &source, const EntryAt &destination,
                          const struct stat &status, CopiedEntry &copied, bool &created)
{
    copied = CopiedEntry{.name = source.name,
                         .device = status.st_dev,
                         .inode = status.st_ino,
                         .changedAt = status.st_ctim,
                         .folder = S_ISDIR(status.st_mode),
                         .children = {}};
    if (S_ISREG(status.st_mode))
        return copyFile(source, destination, status, created);
    if (S_ISLNK(status.st_mode))
        return copyLink(source, destination, status, created);
    if (S_ISDIR(status.st_mode))
        return copyFolder(source, destination, status, copied, created);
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

// One folder on the way down a removal: its subfolders still to remove.
struct RemovalFrame
{
    std::string name; // in its parent
    std::vector<std::string> folders;
    dev_t device = 0;
    ino_t inode = 0;
};

// Removes everything but the subfolders of an open folder, noting those in the frame.
std::error_code removeFiles(int fd, RemovalFrame &frame)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return lastError();
    frame.device = status.st_dev;
    frame.inode = status.st_ino;
    std::vector<std::string> names;
    std::error_code firstError = folderEntryNames(fd, names);
    for (const std::string &name : names) {
        if (fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(status.st_mode)) {
            frame.folders.push_back(name);
        } else if (unlinkat(fd, name.c_str(), 0) != 0 && !firstError) {
            firstError = lastError();
        }
    }
    return firstError;
}

// Removes a folder's contents with one descriptor open at a time, however deep the tree:
// down with openat, back up with "..", checked against the folder it came from.
std::error_code removeContents(UniqueFd fd)
{
    std::vector<RemovalFrame> frames(1);
    std::error_code firstError = removeFiles(fd.get(), frames[0]);
    auto note = [&firstError](std::error_code error) {
        if (error && !firstError)
            firstError = error;
    };
    while (true) {
        RemovalFrame &top = frames.back();
        if (!top.folders.empty()) {
            std::string name = std::move(top.folders.back());
            top.folders.pop_back();
            UniqueFd child = openForRemoval(fd.get(), name.c_str());
            if (!child) {
                note(lastError());
                continue;
            }
            fd = std::move(child);
            RemovalFrame next;
            next.name = std::move(name);
            note(removeFiles(fd.get(), next));
            frames.push_back(std::move(next));
            continue;
        }
        if (frames.size() == 1)
            break;
        const std::string name = std::move(top.name);
        frames.pop_back();
        UniqueFd parent(openat(fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat status;
        if (!parent || fstat(parent.get(), &status) != 0 ||
            !sameIdentity(status, frames.back().device, frames.back().inode)) {
            // The tree moved while it was being removed: stop rather than remove elsewhere.
            note(errorOf(std::errc::device_or_resource_busy));
            return firstError;
        }
        fd = std::move(parent);
        if (unlinkat(fd.get(), name.c_str(), AT_REMOVEDIR) != 0)
            note(lastError());
    }
    return firstError;
}

// Whether every folder of a tree lets its entries be removed: writable and searchable, and
// readable so that it can be emptied. The folder holding the tree is checked by the caller.
std::error_code checkRemovable(const EntryAt &entry)
{
    struct stat status;
    if (std::error_code error = statusAt(entry, status))
        return error;
    if (!S_ISDIR(status.st_mode))
        return {};
    UniqueFd folder = openFolderAt(entry.folder, entry.name);
    if (!folder)
        return lastError();
    // Its owner can make a read-only folder writable, as the removal then does.
    if (faccessat(folder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0 &&
        (errno != EACCES || status.st_uid != geteuid()))
        return lastError();
    std::vector<std::string> names;
    if (std::error_code error = folderEntryNames(folder.get(), names))
        return error;
    for (const std::string &name : names) {
        if (std::error_code error = checkRemovable(childOf(folder.get(), entry, name)))
            return error;
    }
    return {};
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

// Whether the tree at `entry` holds exactly what the copy took, each entry the one copied.
std::error_code matchesCopy(const EntryAt &entry, const CopiedEntry &copied)
{
    if (std::error_code error = checkUnchanged(entry, copied))
        return error;
    if (!copied.folder)
        return {};
    UniqueFd folder = openFolderAt(entry.folder, entry.name);
    if (!folder)
        return lastError();
    std::vector<std::string> names;
    if (std::error_code error = folderEntryNames(folder.get(), names))
        return error;
    // Something was added since the copy listed this folder.
    if (names.size() != copied.children.size())
        return errorOf(std::errc::directory_not_empty);
    for (const CopiedEntry &child : copied.children) {
        if (std::error_code error = matchesCopy(childOf(folder.get(), entry, child.name), child))
            return error;
    }
    return {};
}

// Removes from `entry` only what the copy took, bottom-up, each entry checked by identity
// first; stops at the first entry that cannot go.
std::error_code removeCopied(const EntryAt &entry, const CopiedEntry &copied)
{
    if (std::error_code error = checkUnchanged(entry, copied))
        return error;
    if (copied.folder) {
        UniqueFd folder = openForRemoval(entry.folder, entry.name.c_str());
        if (!folder)
            return lastError();
        struct stat opened;
        if (std::error_code error = checkOpened(folder.get(), copied.device, copied.inode, opened))
            return error;
        for (const CopiedEntry &child : copied.children) {
            if (std::error_code error =
                    removeCopied(childOf(folder.get(), entry, child.name), child))
                return error;
        }
    }
    if (unlinkat(entry.folder, entry.name.c_str(), copied.folder ? AT_REMOVEDIR : 0) != 0)
        return lastError();
    return {};
}

// Puts back at `original` from `copy` every entry of the record that is no longer there.
std::error_code putBack(const EntryAt &copy, const EntryAt &original, const CopiedEntry &copied)
{
    struct stat status;
    if (statusAt(original, status)) {
        if (errno != ENOENT)
            return lastError();
        CopiedEntry ignored;
        return copyTree(copy, original, ignored);
    }
    if (!copied.folder || !S_ISDIR(status.st_mode))
        return {};
    UniqueFd copyFolder = openFolderAt(copy.folder, copy.name);
    UniqueFd originalFolder = openFolderAt(original.folder, original.name);
    if (!copyFolder || !originalFolder)
        return lastError();
    std::error_code firstError;
    for (const CopiedEntry &child : copied.children) {
        std::error_code error = putBack(childOf(copyFolder.get(), copy, child.name),
                                        childOf(originalFolder.get(), original, child.name), child);
        if (error && !firstError)
            firstError = error;
    }
    return firstError;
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

std::error_code copyTree(const EntryAt &source, const EntryAt &destination, CopiedEntry &copied)
{
    struct stat status;
    if (std::error_code error = statusAt(source, status))
        return error;
    struct stat existing;
    if (!statusAt(destination, existing))
        return errorOf(std::errc::file_exists);
    if (errno != ENOENT)
        return lastError();

    bool created = false;
    std::error_code error = copyEntry(source, destination, status, copied, created);
    if (error && created)
        removeTree(destination);
    return error;
}

std::error_code moveEntry(const EntryAt &source, const EntryAt &destination, const MoveSteps &steps)
{
    struct stat status;
    if (std::error_code error = statusAt(source, status))
        return error;
    std::error_code error = steps.rename(source, destination);
    if (error != std::errc::cross_device_link)
        return error;

    // A source that cannot be removed afterwards would leave two copies: refuse before copying.
    if (faccessat(source.folder, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return lastError();
    if (std::error_code removable = checkRemovable(source))
        return removable;
    CopiedEntry copied;
    if (std::error_code copyError = steps.copy(source, destination, copied))
        return copyError;

    // Only what the copy took may go; anything that appeared meanwhile keeps the item whole at
    // its source.
    error = matchesCopy(source, copied);
    if (!error) {
        error = removeCopied(source, copied);
        if (error)
            putBack(destination, source, copied);
    }
    if (error)
        removeTree(destination);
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
    CopiedEntry copied;
    return copyTree(from.entry, to.entry, copied);
}

std::error_code removeTree(const EntryAt &entry)
{
    struct stat status;
    if (std::error_code error = statusAt(entry, status))
        return error;
    if (!S_ISDIR(status.st_mode)) {
        if (unlinkat(entry.folder, entry.name.c_str(), 0) != 0)
            return lastError();
        return {};
    }
    UniqueFd fd = openForRemoval(entry.folder, entry.name.c_str());
    if (!fd)
        return lastError();
    std::error_code error = removeContents(std::move(fd));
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
