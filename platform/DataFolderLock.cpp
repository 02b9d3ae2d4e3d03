#include "platform/DataFolderLock.h"

#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace SorrelPlatform {

namespace {

// What the facts say stands at `path`, as a sentence begins ("A folder").
std::string kindOfEntry(const std::filesystem::path &path, const struct stat &facts)
{
    switch (facts.st_mode & S_IFMT) {
    case S_IFDIR:
        return "A folder";
    case S_IFLNK: {
        struct stat target;
        return ::stat(path.c_str(), &target) == 0 ? "A symbolic link" : "A dangling symbolic link";
    }
    case S_IFIFO:
        return "A named pipe";
    case S_IFSOCK:
        return "A socket";
    case S_IFCHR:
    case S_IFBLK:
        return "A device file";
    case S_IFREG:
        return "A file";
    default:
        return "Something other than a file";
    }
}

std::string dataFolderRefusal(const std::filesystem::path &folder, const struct stat &facts)
{
    return kindOfEntry(folder, facts) + " stands at " + folder.native() +
           ", where Sorrel keeps its data; Sorrel " +
           (S_ISLNK(facts.st_mode) ? "does not follow it, and needs a folder there."
                                   : "needs a folder there.");
}

std::string lockPathRefusal(const std::filesystem::path &path, const struct stat &facts)
{
    return kindOfEntry(path, facts) + " stands at " + path.native() +
           ", where Sorrel keeps its lock; Sorrel needs a plain file there.";
}

std::string withReason(const std::string &start, int error)
{
    return start + " (" + std::strerror(error) + ").";
}

} // namespace

DataFolderLock::DataFolderLock(const std::filesystem::path &folder)
{
    // A link is refused before anything is made or opened through it: what lies where it leads
    // is not Sorrel's to lock, settle or write.
    struct stat facts;
    if (::lstat(folder.c_str(), &facts) == 0 && !S_ISDIR(facts.st_mode)) {
        m_error = dataFolderRefusal(folder, facts);
        return;
    }
    // Made as Sorrel makes its folders: only its owner may enter it.
    if (std::optional<std::string> failure = createPrivateFolder(folder)) {
        m_error = "Sorrel cannot make its data folder " + folder.native() + " (" + *failure + ").";
        return;
    }
    const UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened) {
        m_error = withReason("Sorrel cannot open its data folder " + folder.native(), errno);
        return;
    }

    const std::filesystem::path path = folder / fileName;
    // Only a plain file is opened: opening a device could act on it, and a pipe or a folder
    // can hold no lock that another start would see.
    const bool existed = ::fstatat(opened.get(), fileName, &facts, AT_SYMLINK_NOFOLLOW) == 0;
    if (existed && !S_ISREG(facts.st_mode)) {
        m_error = lockPathRefusal(path, facts);
        return;
    }
    UniqueFd fd(::openat(opened.get(), fileName,
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd) {
        const int error = errno;
        // Something else took the place since the look above.
        if (::fstatat(opened.get(), fileName, &facts, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(facts.st_mode))
            m_error = lockPathRefusal(path, facts);
        else if (existed)
            m_error = "The file " + path.native() +
                      ", where Sorrel keeps its lock, cannot be opened for writing (" +
                      std::strerror(error) +
                      "); Sorrel needs a plain file there that it can write.";
        else
            m_error = withReason("Sorrel cannot make its lock file " + path.native(), error);
        return;
    }
    if (::fstat(fd.get(), &facts) != 0) {
        m_error = withReason("Sorrel cannot examine its lock file " + path.native(), errno);
        return;
    }
    if (!S_ISREG(facts.st_mode)) {
        m_error = lockPathRefusal(path, facts);
        return;
    }
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            m_heldElsewhere = true;
        else
            m_error = withReason("Sorrel cannot lock its lock file " + path.native(), errno);
        return;
    }
    m_fd = std::move(fd);
}

} // namespace SorrelPlatform
