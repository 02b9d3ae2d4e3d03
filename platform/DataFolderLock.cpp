#include "platform/DataFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace SorrelPlatform {

DataFolderLock::DataFolderLock(const std::filesystem::path &folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        m_error = error.message();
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
