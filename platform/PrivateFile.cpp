#include "platform/PrivateFile.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SorrelPlatform {

namespace {

std::string systemErrorText(int error)
{
    return std::strerror(error);
}

} // namespace

std::optional<std::string> createPrivateFolder(const std::filesystem::path &folder)
{
    std::error_code error;
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path(), error);
    if (error)
        return error.message();
    if (::mkdir(folder.c_str(), 0700) == 0)
        return std::nullopt;
    const int mkdirError = errno;
    struct stat facts;
    if (mkdirError == EEXIST && ::stat(folder.c_str(), &facts) == 0)
        return S_ISDIR(facts.st_mode) ? std::nullopt : std::optional(systemErrorText(ENOTDIR));
    return systemErrorText(mkdirError);
}

std::optional<std::string> writePrivateFile(const std::filesystem::path &file,
                                            std::string_view bytes)
{
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return systemErrorText(errno);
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
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // Some file systems report a failed write only when the file is closed.
    if (::close(fd.release()) != 0)
        return fail(errno);
    return std::nullopt;
}

} // namespace SorrelPlatform
