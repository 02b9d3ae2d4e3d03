#include "platform/DisplayProbe.h"

#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace SorrelPlatform {

namespace {

constexpr int x11TcpPortBase = 6000;

// What a failed connection says to a user: a server that is not there is the common case
// (a stale DISPLAY, a server that went away), and the system's words for it are no help.
std::string connectionFailure(int error, std::string_view nobodyThere)
{
    if (error == ENOENT || error == ECONNREFUSED)
        return std::string(nobodyThere);
    return std::strerror(error);
}

// Connects a socket of `family` to `address`, waiting at most `timeout`; 0, or why not.
int connectWithin(int family, const sockaddr *address, socklen_t length,
                  std::chrono::milliseconds timeout)
{
    const UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd)
        return errno;
    if (::connect(fd.get(), address, length) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return errno;
    pollfd waiting{.fd = fd.get(), .events = POLLOUT, .revents = 0};
    int ready = 0;
    do
        ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
    while (ready < 0 && errno == EINTR);
    if (ready == 0)
        return ETIMEDOUT;
    if (ready < 0)
        return errno;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return errno;
    return error;
}

// Connects to the local socket at `path`; with `abstract`, to the name in the abstract
// namespace instead of the file. 0, or why not.
int connectLocal(const std::string &path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path)
        return ENAMETOOLONG;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length = static_cast<socklen_t>(
        abstract ? offsetof(sockaddr_un, sun_path) + offset + path.size() : sizeof address);
    // A local connection is answered or refused at once.
    return connectWithin(AF_UNIX, reinterpret_cast<const sockaddr *>(&address), length,
                         std::chrono::seconds(5));
}

struct X11Display
{
    std::string host;
    bool local = false;
    int number = 0;
};

// DISPLAY's parts, or nullopt for a form not known here (DECnet's "host::0", for one).
std::optional<X11Display> parseX11Display(std::string_view display)
{
    X11Display parsed;
    std::string_view protocol;
    if (const std::size_t slash = display.rfind('/'); slash != std::string_view::npos) {
        protocol = display.substr(0, slash);
        display.remove_prefix(slash + 1);
    }
    const std::size_t colon = display.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view host = display.substr(0, colon);
    std::string_view rest = display.substr(colon + 1);
    if (!host.empty() && host.back() == ':')
        return std::nullopt;
    if (const std::size_t dot = rest.find('.'); dot != std::string_view::npos)
        rest = rest.substr(0, dot);
    const auto [end, error] =
        std::from_chars(rest.data(), rest.data() + rest.size(), parsed.number);
    if (error != std::errc() || end != rest.data() + rest.size() || rest.empty() ||
        parsed.number < 0 || parsed.number > 65535 - x11TcpPortBase)
        return std::nullopt;
    const bool named = protocol == "unix" || protocol == "local";
    if (!named && !protocol.empty() && protocol != "tcp" && protocol != "inet" &&
        protocol != "inet6")
        return std::nullopt;
    // Without a protocol, no host (or the host "unix") means the local socket.
    parsed.local = named || (protocol.empty() && (host.empty() || host == "unix"));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    parsed.host = host.empty() ? "localhost" : std::string(host);
    return parsed;
}

} // namespace

std::optional<std::string> x11DisplayFailure(const std::string &display,
                                             std::chrono::milliseconds timeout)
{
    constexpr std::string_view nobodyThere = "no X server answers there";
    const std::optional<X11Display> parsed = parseX11Display(display);
    if (!parsed)
        return std::nullopt;
    if (parsed->local) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(parsed->number);
        if (connectLocal(path, true) == 0)
            return std::nullopt;
        const int error = connectLocal(path, false);
        if (error == 0)
            return std::nullopt;
        return connectionFailure(error, nobodyThere);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(x11TcpPortBase + parsed->number);
    if (const int error = ::getaddrinfo(parsed->host.c_str(), port.c_str(), &hints, &found)) {
        return "the host " + parsed->host + " cannot be found (" + ::gai_strerror(error) + ")";
    }
    int error = EHOSTUNREACH;
    for (const addrinfo *address = found; address != nullptr; address = address->ai_next) {
        error = connectWithin(address->ai_family, address->ai_addr, address->ai_addrlen, timeout);
        if (error == 0)
            break;
    }
    ::freeaddrinfo(found);
    if (error == 0)
        return std::nullopt;
    if (error == ETIMEDOUT)
        return "no answer within " + std::to_string(timeout.count() / 1000) + " s";
    return connectionFailure(error, nobodyThere);
}

std::optional<std::string> waylandDisplayFailure(const std::string &display,
                                                 const std::string &runtimeFolder)
{
    std::string path = display;
    if (path.empty() || path.front() != '/') {
        if (runtimeFolder.empty())
            return "XDG_RUNTIME_DIR, where its socket would be, is not set";
        path = runtimeFolder + "/" + path;
    }
    const int error = connectLocal(path, false);
    if (error == 0)
        return std::nullopt;
    return connectionFailure(error, "no Wayland compositor answers there");
}

} // namespace SorrelPlatform
