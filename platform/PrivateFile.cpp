/*
 * Creates or tightens folders and files so that group and others have no access. Each of the three
 * functions opens its target without following a link in the last place, then checks it or changes
 * its bits through that descriptor, so that the object examined is the object changed. Failures
 * come back as text and success as nullopt.
 */
#include "platform/PrivateFile.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace SorrelPlatform {

namespace {

std::string systemErrorText(int error)
{
    return std::strerror(error);
}

// Why a symbolic link at `path` is refused, dangling or not.
std::string linkRefusal(const std::filesystem::path &path)
{
    // stat follows the link, so its failure is what marks the link as dangling.
    struct stat target;
    if (::stat(path.c_str(), &target) != 0)
        return "A dangling symbolic link stands at " + path.native();
    return "A symbolic link stands at " + path.native() + "; it is not followed";
}

} // namespace

std::optional<std::string> createPrivateFolder(const std::filesystem::path &folder)
{
    // The missing parents, outermost first.
    std::vector<std::filesystem::path> missing;
    struct stat facts;
    // Climbs until a parent exists or lstat fails for another reason than absence. For /a/b/c/d
    // with only /a there, `missing` gets /a/b/c and then /a/b, and the loop below makes them in
    // reverse.
    for (std::filesystem::path parent = folder.parent_path();
         !parent.empty() && ::lstat(parent.c_str(), &facts) != 0 && errno == ENOENT;
         parent = parent.parent_path()) {
        missing.push_back(parent);
        // The root is its own parent, so without this the climb would not end.
        if (parent == parent.parent_path())
            break;
    }
    for (auto parent = missing.rbegin(); parent != missing.rend(); ++parent) {
        // EEXIST is accepted because another process may have made the parent since the look
        // above.
        if (::mkdir(parent->c_str(), 0700) != 0 && errno != EEXIST)
            return systemErrorText(errno);
    }
    if (::mkdir(folder.c_str(), 0700) == 0)
        return std::nullopt;
    const int mkdirError = errno;
    if (mkdirError != EEXIST)
        return systemErrorText(mkdirError);
    // Loosened bits are taken back through the folder as opened, so that nothing swapped in
    // after the look is changed.
    UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened) {
        // Kept because the lstat below may overwrite errno.
        const int openError = errno;
        if (::lstat(folder.c_str(), &facts) == 0 && S_ISLNK(facts.st_mode))
            return linkRefusal(folder);
        return systemErrorText(openError);
    }
    if (::fstat(opened.get(), &facts) != 0)
        return systemErrorText(errno);
    // The mask drops only the bits of group and others: 0755 becomes 0700, and 0550 becomes 0500.
    if ((facts.st_mode & 077) != 0 && ::fchmod(opened.get(), facts.st_mode & 07700) != 0)
        return systemErrorText(errno);
    return std::nullopt;
}

std::optional<std::string> makeFilePrivate(const std::filesystem::path &file, bool create)
{
    // Without O_NONBLOCK, opening a FIFO here would wait for a writer before the check for a
    // regular file is reached.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
    UniqueFd opened(::open(file.c_str(), flags, 0600));
    if (!opened)
        return errno == ENOENT && !create ? std::nullopt : std::optional(systemErrorText(errno));
    struct stat facts;
    if (::fstat(opened.get(), &facts) != 0)
        return systemErrorText(errno);
    if (!S_ISREG(facts.st_mode))
        return systemErrorText(EINVAL);
    if ((facts.st_mode & 077) != 0 && ::fchmod(opened.get(), facts.st_mode & 07700) != 0)
        return systemErrorText(errno);
    return std::nullopt;
}

std::optional<std::string> writePrivateFile(const std::filesystem::path &file,
                                            std::string_view bytes)
{
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return systemErrorText(errno);
    // Callers pass errno by value, so closing and unlinking cannot change the error that is
    // reported.
    const auto fail = [&](int error) {
        fd.reset();
        ::unlink(file.c_str());
        return std::optional(systemErrorText(error));
    };
    // A file that was already there keeps its old bits through O_CREAT.
    if (::fchmod(fd.get(), 0600) != 0)
        return fail(errno);
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        // write may take less than it was given: of 10000 bytes with 4096 written, the next round
        // offers the remaining 5904.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // Some file systems report a failed write only when the file is closed.
    if (::close(fd.release()) != 0)
        return fail(errno);
    return std::nullopt;
}

} // namespace SorrelPlatform
