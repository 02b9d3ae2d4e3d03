#include "platform/DataFolderLock.h"

#include "platform/FolderNames.h"
#include "platform/Paths.h"
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace SorrelPlatform {

namespace {

// What the facts say an entry is ("folder", "named pipe"); empty for a kind without a name.
std::string kindName(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFDIR:
        return "folder";
    case S_IFLNK:
        return "symbolic link";
    case S_IFIFO:
        return "named pipe";
    case S_IFSOCK:
        return "socket";
    case S_IFCHR:
    case S_IFBLK:
        return "device file";
    case S_IFREG:
        return "file";
    default:
        return {};
    }
}

// What the facts say stands at `path`, as a sentence begins ("A folder").
std::string kindOfEntry(const std::filesystem::path &path, const struct stat &facts)
{
    if (S_ISLNK(facts.st_mode)) {
        struct stat target;
        return ::stat(path.c_str(), &target) == 0 ? "A symbolic link" : "A dangling symbolic link";
    }
    const std::string kind = kindName(facts.st_mode);
    return kind.empty() ? "Something other than a file" : "A " + kind;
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

// A user as a sentence names them: by name, else by number.
std::string userCalled(uid_t user)
{
    const std::optional<std::string> name = userName(user);
    return name ? *name : "uid " + std::to_string(user);
}

// Permission bits with the set-id and sticky bits, in octal ("0755", "1777").
std::string octalMode(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool writableByOthers(mode_t mode)
{
    return (mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Why Sorrel may not trust the data folder or an entry in it: `subject` begins the sentence
// ("Sorrel's data folder /x"). With `judgeMode` false only the owner counts.
std::optional<std::string> foreignEntryRefusal(const std::string &subject, const struct stat &facts,
                                               uid_t user, bool judgeMode = true)
{
    const std::string runner = userCalled(user);
    if (facts.st_uid != user) {
        const std::string owner = userCalled(facts.st_uid);
        return subject + " belongs to " + owner + " (mode " + octalMode(facts.st_mode) +
               "), not to " + runner + ", who runs Sorrel: start Sorrel as " + owner +
               ", or give Sorrel's data folder and everything in it to " + runner +
               " (chown -R) and take write access away from group and others.";
    }
    // A link's own mode means nothing: only its owner may change it.
    if (judgeMode && !S_ISLNK(facts.st_mode) && writableByOthers(facts.st_mode))
        return subject + " (owner " + runner + ", mode " + octalMode(facts.st_mode) +
               ") can be written by users other than " + runner +
               ", who runs Sorrel: take write access away from group and others (chmod go-w).";
    return std::nullopt;
}

// Why Sorrel may not trust a folder above its data folder, where whoever may write could put
// another folder in the place of the data folder.
std::optional<std::string> ancestorRefusal(const std::filesystem::path &path,
                                           const struct stat &facts, uid_t user)
{
    const std::string subject = "The folder " + path.native() + " above Sorrel's data folder";
    const std::string runner = userCalled(user);
    const std::string owner = userCalled(facts.st_uid);
    const std::string elsewhere = "set XDG_DATA_HOME to a folder of " + runner + "'s.";
    if (facts.st_uid != user && facts.st_uid != 0)
        return subject + " belongs to " + owner + " (mode " + octalMode(facts.st_mode) + "), " +
               (user == 0 ? "not to root, who runs Sorrel"
                          : "neither to " + runner + ", who runs Sorrel, nor to root") +
               ": start Sorrel as " + owner + ", or " + elsewhere;
    // The sticky bit keeps others from moving or removing what they do not own (/tmp).
    if (writableByOthers(facts.st_mode) && (facts.st_mode & S_ISVTX) == 0)
        return subject + " (owner " + owner + ", mode " + octalMode(facts.st_mode) +
               ") can be written by users other than " + owner +
               ": take write access away from group and others (chmod go-w), or " + elsewhere;
    return std::nullopt;
}

// The folder, its parent and so on up to the root.
void appendFoldersUp(std::filesystem::path folder, std::vector<std::filesystem::path> &folders)
{
    for (;; folder = folder.parent_path()) {
        folders.push_back(folder);
        if (folder == folder.parent_path())
            return;
    }
}

std::optional<std::string> ancestorsRefusal(const std::filesystem::path &folder, uid_t user)
{
    std::error_code error;
    const std::filesystem::path written = std::filesystem::absolute(folder, error);
    if (error)
        return std::nullopt;
    std::vector<std::filesystem::path> above;
    appendFoldersUp(written.parent_path(), above);
    // A link on the way leads elsewhere: the folders where the nearest existing one really is
    // count as well.
    const std::size_t writtenCount = above.size();
    for (std::size_t index = 0; index < writtenCount; ++index) {
        const std::unique_ptr<char, decltype(&std::free)> real(
            ::realpath(above[index].c_str(), nullptr), &std::free);
        if (real) {
            appendFoldersUp(real.get(), above);
            break;
        }
    }
    for (const std::filesystem::path &path : above) {
        struct stat facts;
        // A link's container is on the list, and where it leads too; what is missing is made
        // private to the user.
        if (::lstat(path.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode))
            continue;
        if (std::optional<std::string> refusal = ancestorRefusal(path, facts, user))
            return refusal;
    }
    return std::nullopt;
}

// Judges each entry in the open data folder `fd` (at `folder`), in name order, and the entries
// of its folders (the notes and descriptions of the quarantine folder, the archives and restore
// notes of the archive folder) by their owner alone: the modes of some of those follow the umask
// (an archive), and the data folder is made private before any of them is read. What cannot be
// opened or examined is passed over: Sorrel, running as the same user, cannot read it either.
std::optional<std::string> entriesRefusal(int fd, const std::filesystem::path &folder, uid_t user,
                                          bool inDataFolder)
{
    FolderNames names;
    if (!names.read(fd, false))
        return std::nullopt;
    names.sort();
    for (std::size_t index = 0; index < names.size(); ++index) {
        struct stat facts;
        if (::fstatat(fd, names.cName(index), &facts, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const std::filesystem::path path = folder / names.name(index);
        const std::string kind = kindName(facts.st_mode);
        if (std::optional<std::string> refusal = foreignEntryRefusal(
                "The " + (kind.empty() ? std::string("entry") : kind) + " " + path.native(), facts,
                user, inDataFolder))
            return refusal;
        if (inDataFolder && S_ISDIR(facts.st_mode)) {
            const UniqueFd inner(::openat(fd, names.cName(index), folderOpenFlags));
            if (!inner)
                continue;
            if (std::optional<std::string> refusal = entriesRefusal(inner.get(), path, user, false))
                return refusal;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> dataFolderOwnershipRefusal(const std::filesystem::path &folder,
                                                      uid_t user)
{
    struct stat facts;
    if (::lstat(folder.c_str(), &facts) == 0) {
        if (!S_ISDIR(facts.st_mode))
            return std::nullopt;
        if (std::optional<std::string> refusal =
                foreignEntryRefusal("Sorrel's data folder " + folder.native(), facts, user))
            return refusal;
        // Its entries, and what its folders (the quarantine folder among them) hold.
        const UniqueFd opened(::open(folder.c_str(), folderOpenFlags));
        if (opened)
            if (std::optional<std::string> refusal =
                    entriesRefusal(opened.get(), folder, user, true))
                return refusal;
    }
    return ancestorsRefusal(folder, user);
}

DataFolderLock::DataFolderLock(const std::filesystem::path &folder, uid_t user)
{
    // A link is refused before anything is made or opened through it: what lies where it leads
    // is not Sorrel's to lock, settle or write.
    struct stat facts;
    const bool folderExisted = ::lstat(folder.c_str(), &facts) == 0;
    if (folderExisted && !S_ISDIR(facts.st_mode)) {
        m_error = dataFolderRefusal(folder, facts);
        return;
    }
    // Nothing is made or read in a folder that someone else could have filled or could swap.
    if (std::optional<std::string> refusal = dataFolderOwnershipRefusal(folder, user)) {
        m_error = *refusal;
        return;
    }
    // Made as Sorrel makes its folders: only its owner may enter it.
    if (std::optional<std::string> failure = createPrivateFolder(folder)) {
        m_error = "Sorrel cannot make its data folder " + folder.native() + " (" + *failure + ").";
        return;
    }
    // Another user may have made the folder, or one above it, between the look and the making.
    if (!folderExisted) {
        if (std::optional<std::string> refusal = dataFolderOwnershipRefusal(folder, user)) {
            m_error = *refusal;
            return;
        }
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
