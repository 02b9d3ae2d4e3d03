#pragma once

#include "SorrelApp/screens/kit/SidebarItem.h"

class QWidget;

namespace SorrelApp {

class AppEnvironment;
class PlatformServices;

// A new screen for the destination `item`, in its initial state, reading `environment` and
// asking `platform` for what only the desktop can do (reveal a file, open a web page). The six
// cleanup categories share the category result screen, each with its category id. The caller
// owns the screen; both references outlive it. GUI thread.
QWidget *makeScreen(SidebarItem item, AppEnvironment &environment, PlatformServices &platform);

} // namespace SorrelApp
