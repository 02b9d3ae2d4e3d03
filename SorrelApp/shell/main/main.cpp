#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/shell/ApplicationEntry.h"
#include "SorrelApp/shell/CompositionRoot.h"
#include "SorrelApp/shell/ContentView.h"
#include "SorrelApp/shell/IconExport.h"
#include "SorrelApp/shell/KeyboardConventions.h"
#include "SorrelApp/shell/MainWindow.h"
#include "SorrelApp/shell/RaiseRequests.h"
#include "SorrelApp/shell/ScreenFactory.h"
#include "SorrelApp/shell/ScreenshotTour.h"
#include "SorrelApp/shell/UpdaterController.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "platform/AllocatorTuning.h"
#include "platform/DataFolderLock.h"
#include "platform/DesktopSettings.h"
#include "platform/Paths.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include <QApplication>

using namespace SorrelApp;

int main(int argc, char **argv)
{
    SorrelPlatform::growHeapsInLargeSteps();
    const QStringList arguments = commandLineArguments(argc, argv);
    choosePlatformForIconExport(arguments);
    SorrelPlatform::X11Connection displayProbe;
    if (const std::optional<std::string> failure = unopenableDisplay(arguments, &displayProbe)) {
        std::cerr << *failure << '\n';
        return 1;
    }
    QApplication application(argc, argv);
    // Let go only now that the toolkit holds a connection of its own: an X server left without
    // clients starts over, and would have dropped the toolkit's meanwhile.
    displayProbe = {};
    nameApplication();

    // One Sorrel per data folder, taken before anything in it is read or put right, and held
    // until the process ends. A start that cannot hold it goes no further: it could not tell
    // whether another Sorrel is moving files in the folder that it would settle. Nor does one
    // over a folder that another user owns or may change: it would act, as its own user, on
    // notes and records that user put there.
    const std::filesystem::path dataFolder = SorrelPlatform::sorrelSupportDirectory();
    const SorrelPlatform::DataFolderLock dataFolderLock(dataFolder);
    if (dataFolderLock.heldElsewhere())
        return refuseSecondStart(arguments, raiseSocketPath(dataFolder));
    if (!dataFolderLock.held())
        return refuseStart(dataFolderLock.error(), arguments);

    // The start-up order: the state object, the update controller, and the icon export last, so
    // that an export has opened (and if need be created) the database and the quarantine folder
    // before it writes the icon and ends.
    std::unique_ptr<AppEnvironment> environment = makeAppEnvironment();
    const std::unique_ptr<UpdaterController> updater = makeUpdaterController();
    if (requestedIconExportPath(arguments)) {
        // No window waits here: the start-up work queued on the database thread ends first.
        environment->shutdown();
    }
    if (const std::optional<int> status = exportIconIfRequested(arguments))
        return *status;

    applyStartupAppearance();
    installKeyboardConventions();
    // Read once, here, and handed to everything that animates.
    const bool reduceMotion = SorrelPlatform::readReducedMotion();
    applyApplicationIcon();

    DesktopPlatformServices platform;
    auto *content = new ContentView([&environment, &platform](SidebarItem item) {
        return makeScreen(item, *environment, platform);
    });
    // The window opens with the splash over the content.
    MainWindow window(content, updater.get(), reduceMotion);
    if (const std::optional<ScreenshotRequest> screenshots = screenshotRequestFromEnvironment())
        startScreenshotTour(window, *content, *environment, *screenshots);
    // A second start asks for this window instead of opening its own.
    const RaiseRequestListener raiseRequests(raiseSocketPath(dataFolder),
                                             [&window] { window.bringToFront(); });
    window.show();
    window.raise();
    window.activateWindow();
    return application.exec();
}
