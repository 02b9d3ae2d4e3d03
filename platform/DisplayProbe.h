#pragma once

#include <memory>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace SorrelPlatform {

// Whether a graphical display can be opened, asked before a toolkit is asked to open it (which
// ends the process when it cannot). Each opens the display with the client library that the
// toolkit opens it with, as the toolkit will.

// A connection to an X server, opened with libxcb as the toolkit opens it: with the
// authorisation that XAUTHORITY (else ~/.Xauthority) holds for the display. Hold it until the
// toolkit has opened its own: an X server whose last client leaves starts over, and drops the
// clients that come meanwhile. Main thread only: while the server is asked, standard error is
// taken over. Moves, never copies.
class X11Connection final
{
public:
    // None.
    X11Connection() = default;
    // Opens the X server that `display` names, in the form of DISPLAY
    // ("[protocol/][host]:number[.screen]"). Waits for a host that does not answer as long as
    // the system's connect does. Writes nothing to standard error.
    explicit X11Connection(const std::string &display);

    bool open() const { return connection_ != nullptr; }
    // Why the server could not be opened: no server answers there, the server refused the
    // connection (in its own words), it has no such screen, or the display is not of that form.
    // nullopt when it is open, or none was asked for.
    const std::optional<std::string> &failure() const { return failure_; }

private:
    struct Disconnect
    {
        void operator()(xcb_connection_t *connection) const;
    };
    std::unique_ptr<xcb_connection_t, Disconnect> connection_;
    std::optional<std::string> failure_;
};

// Why no client can connect to the Wayland compositor that `display` names, in the form of
// WAYLAND_DISPLAY: the path of its socket, absolute or within `runtimeFolder` (the value of
// XDG_RUNTIME_DIR, which may be empty). nullopt when libwayland-client connected, and also when
// WAYLAND_SOCKET hands the process a connection already made (which the library would take
// over, whatever `display` says, and so from the toolkit).
std::optional<std::string> waylandDisplayFailure(const std::string &display,
                                                 const std::string &runtimeFolder);

} // namespace SorrelPlatform
