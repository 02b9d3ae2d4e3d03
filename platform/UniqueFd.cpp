#include "platform/UniqueFd.h"

#include <unistd.h>

namespace SorrelPlatform {

void UniqueFd::reset(int fd) noexcept
{
    const int old = std::exchange(fd_, fd);
    // On Linux the descriptor is released even when close reports EINTR, so it is never retried.
    if (old >= 0 && old != fd)
        ::close(old);
}

} // namespace SorrelPlatform
