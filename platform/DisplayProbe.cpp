#include "platform/DisplayProbe.h"

#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace SorrelPlatform {

namespace {

// Catches what is written to standard error (the descriptor) while it lives.
class StandardErrorCatch final
{
public:
    StandardErrorCatch()
        : saved_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)),
          caught_(::memfd_create("sorrel-standard-error", MFD_CLOEXEC))
    {
        std::fflush(stderr);
        if (saved_ && caught_ && ::dup2(caught_.get(), STDERR_FILENO) < 0)
            caught_.reset();
    }
    ~StandardErrorCatch() { restore(); }
    StandardErrorCatch(const StandardErrorCatch &) = delete;
    StandardErrorCatch &operator=(const StandardErrorCatch &) = delete;

    // Gives standard error back and returns the first `limit` bytes written meanwhile.
    std::string end(std::size_t limit)
    {
        restore();
        std::string text(limit, '\0');
        const ssize_t read = caught_ ? ::pread(caught_.get(), text.data(), limit, 0) : 0;
        text.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
        return text;
    }

private:
    void restore()
    {
        if (saved_ && caught_)
            ::dup2(saved_.get(), STDERR_FILENO);
        saved_.reset();
    }

    UniqueFd saved_;
    UniqueFd caught_;
};

// The first line of what a server said, without control characters, which have no place on
// the user's terminal.
std::string firstLine(std::string text)
{
    text.erase(
        std::find_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }),
        text.end());
    std::erase_if(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    return text;
}

} // namespace

X11Connection::X11Connection(const std::string &display)
{
    // When the server answers the connection with a refusal, libxcb writes the server's reason
    // to standard error and reports the same error as for a server that is not there at all:
    // the reason is the one sign that a server answered. Its length is given in one byte.
    constexpr std::size_t longestReason = 255;
    int screen = 0;
    StandardErrorCatch catching;
    xcb_connection_t *connection = xcb_connect(display.c_str(), &screen);
    const std::string reason = firstLine(catching.end(longestReason + 1));
    const int error = xcb_connection_has_error(connection);
    if (error == 0) {
        connection_.reset(connection);
        return;
    }
    xcb_disconnect(connection);
    switch (error) {
    case XCB_CONN_ERROR:
        if (reason.empty())
            failure_ = "no X server answers there";
        else
            failure_ = "the X server there refused the connection, saying \"" + reason +
                       "\" (check XAUTHORITY)";
        break;
    case XCB_CONN_CLOSED_PARSE_ERR:
        failure_ = "that is not a display name of the form [host]:number[.screen]";
        break;
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        failure_ = "the X server there has no screen " + std::to_string(screen);
        break;
    default:
        failure_ =
            "the connection to the X server failed (libxcb error " + std::to_string(error) + ")";
    }
}

void X11Connection::Disconnect::operator()(xcb_connection_t *connection) const
{
    xcb_disconnect(connection);
}

std::optional<std::string> waylandDisplayFailure(const std::string &display,
                                                 const std::string &runtimeFolder)
{
    if (std::getenv("WAYLAND_SOCKET") != nullptr)
        return std::nullopt;
    std::string path = display;
    if (path.empty() || path.front() != '/') {
        if (runtimeFolder.empty())
            return "XDG_RUNTIME_DIR, where its socket would be, is not set";
        path = runtimeFolder + "/" + path;
    }
    errno = 0;
    if (wl_display *connection = wl_display_connect(path.c_str())) {
        wl_display_disconnect(connection);
        return std::nullopt;
    }
    const int error = errno;
    if (error == ENOENT || error == ECONNREFUSED)
        return "no Wayland compositor answers there";
    return std::strerror(error);
}

} // namespace SorrelPlatform
