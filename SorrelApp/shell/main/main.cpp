#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/shell/ApplicationEntry.h"
#include "SorrelApp/shell/CompositionRoot.h"
#include "SorrelApp/shell/ContentView.h"
#include "SorrelApp/shell/IconExport.h"
#include "SorrelApp/shell/KeyboardConventions.h"
#include "SorrelApp/shell/MainWindow.h"
#include "SorrelApp/shell/ScreenFactory.h"
#include "SorrelApp/shell/ScreenshotTour.h"
#include "SorrelApp/shell/UpdaterController.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "platform/AllocatorTuning.h"
#include "platform/DataFolderLock.h"
#include "platform/DesktopSettings.h"
#include "platform/Paths.h"

#include <iostream>

#include <QApplication>

using namespace SorrelApp;

int main(int argc, char **argv)
{
    SorrelPlatform::growHeapsInLargeSteps();
    const QStringList arguments = commandLineArguments(argc, argv);
    choosePlatformForIconExport(arguments);
    if (!hasDisplay(arguments)) {
        std::cerr << noDisplayMessage << '\n';
        return 1;
    }
    QApplication application(argc, argv);
    nameApplication();

    // One Sorrel per data folder, taken before anything in it is read or put right, and held
    // until the process ends.
    const SorrelPlatform::DataFolderLock dataFolderLock(SorrelPlatform::sorrelSupportDirectory());
    if (dataFolderLock.heldElsewhere())
        return refuseSecondStart(arguments);

    // The start-up order: the state object, the update controller, and the icon export last, so
    // that an export has opened (and if need be created) the database and the quarantine folder
    // before it writes the icon and ends.
    std::unique_ptr<AppEnvironment> environment = makeAppEnvironment();
    const std::unique_ptr<UpdaterController> updater = makeUpdaterController();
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
    window.show();
    window.raise();
    window.activateWindow();
    return application.exec();
}
