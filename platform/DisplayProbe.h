#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace SorrelPlatform {

// Whether a graphical display can be reached, asked before a toolkit is asked to open it (which
// ends the process when it cannot). Each looks only whether a client can connect to the display
// server's socket, as the toolkit's first step would; what the server then asks of the client
// (an X server's authorisation) is not tried.

// Why no client can connect to the X server that `display` names, in the form of DISPLAY
// ("[protocol/][host]:number[.screen]"): a local server by its socket, the abstract one and then
// the one in /tmp/.X11-unix (as X clients on Linux look), a host by TCP at port 6000 + number,
// waiting at most `timeout` for it to answer. nullopt when a connection was made, and also when
// `display` is of a form not known here (so that the toolkit judges it, as before).
std::optional<std::string> x11DisplayFailure(const std::string &display,
                                             std::chrono::milliseconds timeout);

// Why no client can connect to the Wayland compositor that `display` names, in the form of
// WAYLAND_DISPLAY: the path of its socket, absolute or within `runtimeFolder` (the value of
// XDG_RUNTIME_DIR, which may be empty). nullopt when a connection was made.
std::optional<std::string> waylandDisplayFailure(const std::string &display,
                                                 const std::string &runtimeFolder);

} // namespace SorrelPlatform
