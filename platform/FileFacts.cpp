/*
 * Answers questions about files through system calls: their facts, extended attributes, small
 * contents and the free space around them, with separate branches for Apple systems and for Linux.
 * The four fact lookups differ only in the folder, name and link flag they pass to factsAt, which
 * fills one FileFacts from a single call. Attribute names gain a prefix through attributeName on
 * the way in and lose it again when listed, so callers use the same bare names on both platforms.
 * A failed system call comes back as nullopt, false or an empty list.
 */
#include "platform/FileFacts.h"

#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>
#ifndef __APPLE__
#include <sys/sysmacros.h>
#endif

namespace SorrelPlatform {

namespace {

TimePoint timePoint(std::int64_t seconds, std::int64_t nanoseconds)
{
    // Nanoseconds count forward even before 1970: -2 seconds with 500000000 nanoseconds is -1.5
    // seconds. The sum is cast because the clock's tick may be coarser than a nanosecond.
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
}

FileKind kindOfMode(std::uint32_t mode)
{
    // The type bits form one value, not separate flags, so they are masked out and compared whole:
    // 0100644 gives 0100000, a regular file.
    switch (mode & S_IFMT) {
    case S_IFREG:
        return FileKind::regular;
    case S_IFDIR:
        return FileKind::directory;
    case S_IFLNK:
        return FileKind::symlink;
    default:
        return FileKind::other;
    }
}

#ifdef __APPLE__
std::optional<FileFacts> factsAt(int folder, const char *name, int flags)
{
    struct stat status;
    if (fstatat(folder, name, &status, flags) != 0)
        return std::nullopt;
    FileFacts facts;
    facts.kind = kindOfMode(status.st_mode);
    facts.logicalSize = status.st_size;
    // st_blocks counts units of 512 bytes whatever the file system's own block size, so 8 blocks
    // are 4096 bytes. A sparse file can take less than its logicalSize.
    facts.allocatedSize = static_cast<std::int64_t>(status.st_blocks) * 512;
    facts.modifiedAt = timePoint(status.st_mtimespec.tv_sec, status.st_mtimespec.tv_nsec);
    facts.accessedAt = timePoint(status.st_atimespec.tv_sec, status.st_atimespec.tv_nsec);
    facts.createdAt = timePoint(status.st_birthtimespec.tv_sec, status.st_birthtimespec.tv_nsec);
    facts.mode = status.st_mode;
    facts.ownerID = status.st_uid;
    facts.device = static_cast<std::uint64_t>(status.st_dev);
    facts.inode = status.st_ino;
    facts.linkCount = status.st_nlink;
    return facts;
}
#else
std::optional<FileFacts> factsAt(int folder, const char *name, int flags)
{
    struct statx status;
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    // The mask is only a request; stx_mask in the answer tells what was filled in. AT_NO_AUTOMOUNT
    // keeps a mere look at an automount point from mounting it.
    if (statx(folder, name, flags | AT_NO_AUTOMOUNT, mask, &status) != 0)
        return std::nullopt;
    FileFacts facts;
    facts.kind = kindOfMode(status.stx_mode);
    facts.logicalSize = static_cast<std::int64_t>(status.stx_size);
    facts.allocatedSize = static_cast<std::int64_t>(status.stx_blocks) * 512;
    if (status.stx_mask & STATX_MTIME)
        facts.modifiedAt = timePoint(status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec);
    if (status.stx_mask & STATX_ATIME)
        facts.accessedAt = timePoint(status.stx_atime.tv_sec, status.stx_atime.tv_nsec);
    // Not every file system records a creation time; without one createdAt stays as FileFacts
    // initialises it.
    if (status.stx_mask & STATX_BTIME)
        facts.createdAt = timePoint(status.stx_btime.tv_sec, status.stx_btime.tv_nsec);
    facts.mode = status.stx_mode;
    facts.ownerID = status.stx_uid;
    // statx gives the device in two halves; makedev joins them into the form that stat reports as
    // st_dev.
    facts.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    facts.inode = status.stx_ino;
    facts.linkCount = status.stx_nlink;
    return facts;
}
#endif

#ifdef __APPLE__
std::string attributeName(const std::string &name)
{
    return name;
}
#else
const std::string userNamespace = "user.";

std::string attributeName(const std::string &name)
{
    return userNamespace + name;
}
#endif

} // namespace

std::optional<FileFacts> fileFacts(const std::filesystem::path &path)
{
    if (path.empty())
        return std::nullopt;
    // The flag concerns the last component only: links earlier in the path are still followed.
    return factsAt(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

std::optional<FileFacts> fileFactsAt(int folderDescriptor, const char *name)
{
    return factsAt(folderDescriptor, name, AT_SYMLINK_NOFOLLOW);
}

std::optional<FileFacts> folderFactsOf(int folderDescriptor)
{
    // Looking up "." from the descriptor gives the facts of the folder that is open, even if it
    // was renamed since.
    return factsAt(folderDescriptor, ".", AT_SYMLINK_NOFOLLOW);
}

std::optional<FileFacts> fileFactsFollowingLinks(const std::filesystem::path &path)
{
    if (path.empty())
        return std::nullopt;
    // Without the flag a link gives its target's facts, and a dangling link gives nullopt.
    return factsAt(AT_FDCWD, path.c_str(), 0);
}

bool isHiddenName(std::string_view name)
{
    return !name.empty() && name.front() == '.';
}

std::optional<std::string> extendedAttribute(const std::filesystem::path &path,
                                             const std::string &name)
{
    const std::string fullName = attributeName(name);
    std::string value;
    // The value may change size between the query and the read; try again a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
#ifdef __APPLE__
        ssize_t size = getxattr(path.c_str(), fullName.c_str(), nullptr, 0, 0, XATTR_NOFOLLOW);
#else
        ssize_t size = lgetxattr(path.c_str(), fullName.c_str(), nullptr, 0);
#endif
        // Zero is not a failure: an attribute that exists but is empty gives an empty string, a
        // missing one nullopt.
        if (size < 0)
            return std::nullopt;
        value.resize(static_cast<std::size_t>(size));
#ifdef __APPLE__
        ssize_t read =
            getxattr(path.c_str(), fullName.c_str(), value.data(), value.size(), 0, XATTR_NOFOLLOW);
#else
        ssize_t read = lgetxattr(path.c_str(), fullName.c_str(), value.data(), value.size());
#endif
        if (read >= 0) {
            // The value may have shrunk since it was measured: sized for 10 bytes but read as 6,
            // it is cut to 6.
            value.resize(static_cast<std::size_t>(read));
            return value;
        }
        // ERANGE means the value outgrew the buffer, so it is measured again; another error would
        // not go away by retrying.
        if (errno != ERANGE)
            return std::nullopt;
    }
    return std::nullopt;
}

bool setExtendedAttribute(const std::filesystem::path &path, const std::string &name,
                          std::string_view value)
{
    const std::string fullName = attributeName(name);
#ifdef __APPLE__
    return setxattr(path.c_str(), fullName.c_str(), value.data(), value.size(), 0,
                    XATTR_NOFOLLOW) == 0;
#else
    // Flags of 0 create the attribute or replace the one already there.
    return lsetxattr(path.c_str(), fullName.c_str(), value.data(), value.size(), 0) == 0;
#endif
}

std::vector<std::string> extendedAttributeNames(const std::filesystem::path &path)
{
    std::string list;
    for (int attempt = 0; attempt < 4; ++attempt) {
#ifdef __APPLE__
        ssize_t size = listxattr(path.c_str(), nullptr, 0, XATTR_NOFOLLOW);
#else
        ssize_t size = llistxattr(path.c_str(), nullptr, 0);
#endif
        // No attributes and a failed query give the same empty list.
        if (size <= 0)
            return {};
        list.resize(static_cast<std::size_t>(size));
#ifdef __APPLE__
        ssize_t read = listxattr(path.c_str(), list.data(), list.size(), XATTR_NOFOLLOW);
#else
        ssize_t read = llistxattr(path.c_str(), list.data(), list.size());
#endif
        if (read >= 0) {
            list.resize(static_cast<std::size_t>(read));
            break;
        }
        if (errno != ERANGE)
            return {};
        // Without this, a fourth ERANGE would leave a buffer of unread bytes to be parsed as
        // names.
        list.clear();
    }

    std::vector<std::string> names;
    std::string_view rest = list;
    // The list holds names that each end in a zero byte: "user.a", zero, "security.b", zero yields
    // just "a" on Linux.
    while (!rest.empty()) {
        std::size_t end = rest.find('\0');
        std::string_view name = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
#ifdef __APPLE__
        if (!name.empty())
            names.emplace_back(name);
#else
        // Only the user namespace is ours; the other namespaces belong to the system.
        if (name.size() > userNamespace.size() && name.starts_with(userNamespace))
            names.emplace_back(name.substr(userNamespace.size()));
#endif
    }
    return names;
}

std::optional<std::string> readSmallFile(const std::filesystem::path &path, std::size_t maxBytes)
{
    // Non-blocking so that opening a FIFO returns at once; fstat then refuses it.
    const UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return std::nullopt;
    const int fd = file.get();
    struct stat status;
    // Checked on the open descriptor, so the file examined is the one read. A file of exactly
    // maxBytes passes.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        static_cast<std::uint64_t>(status.st_size) > maxBytes)
        return std::nullopt;

    std::string contents;
    contents.resize(static_cast<std::size_t>(status.st_size));
    std::size_t filled = 0;
    bool failed = false;
    // The file may grow after fstat: read on to the end, but never past the cap.
    while (true) {
        if (filled == contents.size()) {
            if (contents.size() > maxBytes)
                break;
            // With maxBytes 10000 and a file of 100 bytes, the full buffer grows to 4096 and the
            // next read finds the end. A file that keeps growing takes it to 8192, then 10001,
            // where it stops.
            contents.resize(
                std::min(maxBytes + 1, std::max<std::size_t>(contents.size() * 2, 4096)));
        }
        ssize_t count = read(fd, contents.data() + filled, contents.size() - filled);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    // The one byte of room beyond the cap tells a file that outgrew it from one that fills it
    // exactly.
    if (failed || filled > maxBytes)
        return std::nullopt;
    contents.resize(filled);
    return contents;
}

std::optional<std::int64_t> availableBytes(const std::filesystem::path &path)
{
    struct statvfs volume;
    if (statvfs(path.c_str(), &volume) != 0)
        return std::nullopt;
    // f_bavail leaves out blocks reserved for privileged users, and is counted in units of
    // f_frsize, not f_bsize.
    return static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize);
}

} // namespace SorrelPlatform
