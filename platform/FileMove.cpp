#include "platform/FileMove.h"

#include <cerrno>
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

std::error_code renameExclusive(const char *source, const char *destination)
{
#ifdef __APPLE__
    if (renamex_np(source, destination, RENAME_EXCL) == 0)
        return {};
#else
    if (renameat2(AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE) == 0)
        return {};
#endif
    return lastError();
}

// A rename after checking that nothing is at the destination, for file systems without an
// exclusive rename. The gap between the check and the rename is unavoidable there.
std::error_code checkedRename(const char *source, const char *destination)
{
    struct stat status;
    if (lstat(destination, &status) == 0)
        return errorOf(std::errc::file_exists);
    if (errno != ENOENT)
        return lastError();
    if (std::rename(source, destination) == 0)
        return {};
    return lastError();
}

// The names in an open folder, read whole so that the listing is finished before anything in
// the folder changes. The descriptor stays open.
std::error_code folderNames(int fd, std::vector<std::string> &names)
{
    int copy = dup(fd);
    if (copy < 0)
        return lastError();
    DIR *stream = fdopendir(copy);
    if (stream == nullptr) {
        std::error_code error = lastError();
        close(copy);
        return error;
    }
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

std::error_code folderNames(const std::string &folder, std::vector<std::string> &names)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    std::error_code error = folderNames(fd, names);
    close(fd);
    return error;
}

std::string joined(const std::string &folder, const std::string &name)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path += name;
    return path;
}

// Extended attributes travel with a copy where both file systems allow it; a refusal is not a
// failure of the copy.
void copyExtendedAttributes(const char *source, const char *destination)
{
#ifndef __APPLE__
    ssize_t size = llistxattr(source, nullptr, 0);
    if (size <= 0)
        return;
    std::string list(static_cast<std::size_t>(size), '\0');
    size = llistxattr(source, list.data(), list.size());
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
        ssize_t length = lgetxattr(source, name.c_str(), nullptr, 0);
        if (length < 0)
            continue;
        value.resize(static_cast<std::size_t>(length));
        length = lgetxattr(source, name.c_str(), value.data(), value.size());
        if (length >= 0)
            lsetxattr(destination, name.c_str(), value.data(), static_cast<std::size_t>(length), 0);
    }
#else
    (void)source;
    (void)destination;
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

std::error_code copyFile(const std::string &source, const std::string &destination,
                         const struct stat &status, bool &created)
{
    int from = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (from < 0)
        return lastError();
    int to = open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  S_IRUSR | S_IWUSR);
    if (to < 0) {
        std::error_code error = lastError();
        close(from);
        return error;
    }
    created = true;
    std::error_code error = copyBytes(from, to);
    close(from);
    if (!error && fchmod(to, status.st_mode & 07777) != 0)
        error = lastError();
    if (!error) {
        copyExtendedAttributes(source.c_str(), destination.c_str());
        const timespec times[2] = {status.st_atim, status.st_mtim};
        if (futimens(to, times) != 0)
            error = lastError();
    }
    if (close(to) != 0 && !error)
        error = lastError();
    return error;
}

std::error_code copyLink(const std::string &source, const std::string &destination,
                         const struct stat &status, bool &created)
{
    std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
    while (true) {
        ssize_t length = readlink(source.c_str(), target.data(), target.size());
        if (length < 0)
            return lastError();
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            break;
        }
        target.resize(target.size() * 2);
    }
    if (symlink(target.c_str(), destination.c_str()) != 0)
        return lastError();
    created = true;
    const timespec times[2] = {status.st_atim, status.st_mtim};
    // Some file systems cannot date a link; the link itself is what matters.
    utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return {};
}

std::error_code copyEntry(const std::string &source, const std::string &destination,
                          const struct stat &status, bool &created)
{
    if (S_ISREG(status.st_mode))
        return copyFile(source, destination, status, created);
    if (S_ISLNK(status.st_mode))
        return copyLink(source, destination, status, created);
    const timespec times[2] = {status.st_atim, status.st_mtim};
    if (S_ISFIFO(status.st_mode)) {
        if (mkfifo(destination.c_str(), status.st_mode & 07777) != 0)
            return lastError();
        created = true;
        if (chmod(destination.c_str(), status.st_mode & 07777) != 0 ||
            utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return lastError();
        return {};
    }
    if (!S_ISDIR(status.st_mode))
        return errorOf(std::errc::operation_not_supported);

    // The folder stays writable while it is filled; its own permissions come last.
    if (mkdir(destination.c_str(), S_IRWXU) != 0)
        return lastError();
    created = true;
    std::vector<std::string> names;
    if (std::error_code error = folderNames(source, names))
        return error;
    for (const std::string &name : names) {
        const std::string from = joined(source, name);
        struct stat childStatus;
        if (lstat(from.c_str(), &childStatus) != 0)
            return lastError();
        bool childCreated = false;
        if (std::error_code error =
                copyEntry(from, joined(destination, name), childStatus, childCreated))
            return error;
    }
    copyExtendedAttributes(source.c_str(), destination.c_str());
    if (chmod(destination.c_str(), status.st_mode & 07777) != 0 ||
        utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return lastError();
    return {};
}

// Opens a folder for removal, making it readable, writable and searchable by its owner first
// where needed (a read-only tree can then be removed by its owner); -1 when it cannot be opened.
int openForRemoval(int parent, const char *name)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(parent, name, flags);
    if (fd < 0 && errno == EACCES) {
        fchmodat(parent, name, S_IRWXU, 0);
        fd = openat(parent, name, flags);
    }
    if (fd < 0)
        return -1;
    struct stat status;
    if (fstat(fd, &status) == 0 && (status.st_mode & S_IRWXU) != S_IRWXU)
        fchmod(fd, (status.st_mode & 07777) | S_IRWXU);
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
    std::error_code firstError = folderNames(fd, names);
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
std::error_code removeContents(int rootFd)
{
    int fd = rootFd;
    std::vector<RemovalFrame> frames(1);
    std::error_code firstError = removeFiles(fd, frames[0]);
    auto note = [&firstError](std::error_code error) {
        if (error && !firstError)
            firstError = error;
    };
    while (true) {
        RemovalFrame &top = frames.back();
        if (!top.folders.empty()) {
            std::string name = std::move(top.folders.back());
            top.folders.pop_back();
            int child = openForRemoval(fd, name.c_str());
            if (child < 0) {
                note(lastError());
                continue;
            }
            close(fd);
            fd = child;
            RemovalFrame next;
            next.name = std::move(name);
            note(removeFiles(fd, next));
            frames.push_back(std::move(next));
            continue;
        }
        if (frames.size() == 1)
            break;
        const std::string name = std::move(top.name);
        frames.pop_back();
        int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat status;
        if (parent < 0 || fstat(parent, &status) != 0 || status.st_dev != frames.back().device ||
            status.st_ino != frames.back().inode) {
            // The tree moved while it was being removed: stop rather than remove elsewhere.
            if (parent >= 0)
                close(parent);
            close(fd);
            note(errorOf(std::errc::device_or_resource_busy));
            return firstError;
        }
        close(fd);
        fd = parent;
        if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0)
            note(lastError());
    }
    close(fd);
    return firstError;
}

} // namespace

std::error_code renameWithoutReplacing(const std::filesystem::path &source,
                                       const std::filesystem::path &destination)
{
    std::error_code error = renameExclusive(source.c_str(), destination.c_str());
    if (error.value() != EINVAL && error.value() != ENOSYS && error.value() != ENOTSUP)
        return error;

    // The file system has no exclusive rename.
    struct stat status;
    if (lstat(source.c_str(), &status) != 0)
        return lastError();
    if (!S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode)) {
        // A hard link fails when the destination exists, so nothing can be replaced.
        if (link(source.c_str(), destination.c_str()) == 0) {
            if (unlink(source.c_str()) == 0)
                return {};
            error = lastError();
            unlink(destination.c_str());
            return error;
        }
        if (errno == EEXIST || errno == EXDEV || errno == ENOENT)
            return lastError();
    }
    return checkedRename(source.c_str(), destination.c_str());
}

std::error_code moveItem(const std::filesystem::path &source,
                         const std::filesystem::path &destination, const RenameStep &rename)
{
    struct stat status;
    if (lstat(source.c_str(), &status) != 0)
        return lastError();
    std::error_code error = rename(source, destination);
    if (error != std::errc::cross_device_link)
        return error;

    // A source that cannot be removed afterwards would leave two copies: refuse before copying.
    std::filesystem::path parent = source.parent_path();
    if (access(parent.empty() ? "." : parent.c_str(), W_OK | X_OK) != 0)
        return lastError();
    if (std::error_code copyError = copyTree(source, destination))
        return copyError;
    return removeTree(source);
}

std::error_code moveItem(const std::filesystem::path &source,
                         const std::filesystem::path &destination)
{
    return moveItem(source, destination, renameWithoutReplacing);
}

std::error_code copyTree(const std::filesystem::path &source,
                         const std::filesystem::path &destination)
{
    struct stat status;
    if (lstat(source.c_str(), &status) != 0)
        return lastError();
    struct stat existing;
    if (lstat(destination.c_str(), &existing) == 0)
        return errorOf(std::errc::file_exists);
    if (errno != ENOENT)
        return lastError();

    bool created = false;
    std::error_code error = copyEntry(source.native(), destination.native(), status, created);
    if (error && created)
        removeTree(destination);
    return error;
}

std::error_code removeTree(const std::filesystem::path &path)
{
    if (path.empty())
        return errorOf(std::errc::invalid_argument);
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return lastError();
    if (!S_ISDIR(status.st_mode)) {
        if (unlink(path.c_str()) != 0)
            return lastError();
        return {};
    }
    int fd = openForRemoval(AT_FDCWD, path.c_str());
    if (fd < 0)
        return lastError();
    std::error_code error = removeContents(fd);
    if (rmdir(path.c_str()) != 0 && !error)
        error = lastError();
    return error;
}

std::string describeError(const std::error_code &error)
{
    if (!error)
        return {};
    return error.message();
}

} // namespace SorrelPlatform
