#pragma once

#include <memory>

namespace SorrelApp {

// The application's self-update mechanism: finds, downloads and installs new versions by itself.
// GUI thread.
class UpdaterController
{
public:
    virtual ~UpdaterController() = default;

    // Starts a check for a new version, as the "Check for Updates…" menu item asks.
    virtual void checkForUpdates() = 0;
};

// The controller of this build, started, or none. This build has no self-update mechanism (it
// runs outside an application bundle, so there is nothing with an identifier to update), so
// there is none and the menu offers no update check.
std::unique_ptr<UpdaterController> makeUpdaterController();

} // namespace SorrelApp
