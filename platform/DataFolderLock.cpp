#include "platform/DataFolderLock.h"

#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace SorrelPlatform {

DataFolderLock::DataFolderLock(const std::filesystem::path &folder)
{
    // Made as Sorrel makes its folders: only its owner may enter it.
    if (std::optional<std::string> failure = createPrivateFolder(folder)) {
        m_error = *failure;
        return;
    }
    const std::filesystem::path path = folder / fileName;
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        m_error = std::strerror(errno);
        return;
    }
    while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            m_heldElsewhere = true;
        else
            m_error = std::strerror(errno);
        return;
    }
    m_fd = std::move(fd);
}

} // namespace SorrelPlatform
