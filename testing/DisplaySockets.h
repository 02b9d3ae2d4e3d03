#pragma once

#include "platform/UniqueFd.h"

#include <string>

namespace SorrelTesting {

// Sockets where display servers listen, so that tests can stand in for a display server (or
// for its absence) without one.

// A local socket listening at `path`, or with `abstract` under that name in the abstract
// namespace (where X servers on Linux listen beside /tmp/.X11-unix); invalid when the name is
// taken. Closing it is the server going away.
SorrelPlatform::UniqueFd listenAtLocalSocket(const std::string &path, bool abstract);

// An X display number at which no server listens, neither in /tmp/.X11-unix nor in the abstract
// namespace, with the abstract socket of that number held by the result, so that a test may stand
// in for a server there; -1 when none was found. Closing the socket leaves a stale display.
struct UnusedX11Display
{
    int number = -1;
    SorrelPlatform::UniqueFd listening;
};
UnusedX11Display unusedX11Display();

} // namespace SorrelTesting
