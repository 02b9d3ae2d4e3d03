#include "testing/DisplaySockets.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>

namespace SorrelTesting {

SorrelPlatform::UniqueFd listenAtLocalSocket(const std::string &path, bool abstract)
{
    SorrelPlatform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path)
        return {};
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length = static_cast<socklen_t>(
        abstract ? offsetof(sockaddr_un, sun_path) + offset + path.size() : sizeof address);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), length) != 0 ||
        ::listen(fd.get(), 4) != 0)
        fd.reset();
    return fd;
}

UnusedX11Display unusedX11Display()
{
    // Far above the numbers that virtual displays are given (from 99 up), so that a test never
    // meets another's.
    for (int number = 7100; number < 7300; ++number) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        struct stat facts;
        if (::lstat(path.c_str(), &facts) == 0)
            continue;
        if (SorrelPlatform::UniqueFd listening = listenAtLocalSocket(path, true))
            return {number, std::move(listening)};
    }
    return {};
}

} // namespace SorrelTesting
