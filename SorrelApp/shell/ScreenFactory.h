#pragma once

#include "SorrelApp/shell/SidebarItem.h"

class QWidget;

namespace SorrelApp {

class AppEnvironment;

// A new screen for the destination `item`, in its initial state, reading `environment`. The
// six cleanup categories share the category result screen, each with its category id. The
// caller owns the screen. GUI thread.
QWidget *makeScreen(SidebarItem item, AppEnvironment &environment);

} // namespace SorrelApp
