#pragma once

#include "SorrelApp/shell/MainWindow.h"

#include <optional>

#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

namespace SorrelApp {

class AppEnvironment;
class ContentView;
class MainWindow;
enum class SidebarItem;

// Whether any operation of the state object is running: a scan, a search, a load, a move, a
// report. GUI thread.
bool isAnyOperationRunning(const AppEnvironment &environment);

// Starts what a user would run on the destination's screen (`screen`, which may be null) to fill
// it: the Smart Scan for the dashboard and Smart Scan, the category's scan, the duplicate and
// photo searches, the application and startup-item loads, the malware scan and the security
// audit (by the screen's own button: these screens show only what a scan they started found), a
// plan of Downloads by file type, the archive candidates of 90 days, a weekly scan task, a
// storage report (after a Smart Scan when there is none), the Trash's items moved to the
// quarantine, the Movies folder excluded. Nothing for the storage map (it loads when shown) and the
// app updater (it would ask the maker's service). A developer's tool for screenshots: it changes
// the home and the data folder it runs on. GUI thread.
void loadScreenshotContent(SidebarItem item, AppEnvironment &environment, QWidget *screen);

// What scripts/screenshots.sh asks of a running application: PNGs of the window in `folder`,
// one of the splash and one per destination (case names, in order), each named
// "<splash or destination>-<light or dark>.png".
struct ScreenshotRequest
{
    QString folder;
    QStringList destinations;
    // Runs each destination's scan or load first and waits until every operation of the state
    // object has ended, so that the screen shows content (see loadScreenshotContent).
    bool withContent = false;
    // The window's size; never below its minimum.
    QSize windowSize{MainWindow::minimumContentWidth, MainWindow::minimumContentHeight};
};

// The request the environment makes: SORREL_SCREENSHOT_DIR names the folder and
// SORREL_SCREENSHOT_DESTINATIONS the destinations, separated by commas or spaces (the dashboard
// when empty; "all" names every destination in sidebar order), and SORREL_SCREENSHOT_CONTENT=1
// asks for content; SORREL_SCREENSHOT_SIZE ("1440x900") sizes the window, at least at its minimum.
// nullopt without a folder, as in every ordinary start.
std::optional<ScreenshotRequest> screenshotRequestFromEnvironment();

// Takes the screenshots once the window is shown at the request's size: the splash first, then,
// once the splash has left, each destination as a click on its row would show it (with content
// when asked, after loadScreenshotContent and the end of every operation, waiting two minutes at
// most); then quits the application. Unknown destinations are reported on standard error and
// skipped. A developer's tool; the window behaves as always in between. GUI thread.
void startScreenshotTour(MainWindow &window, ContentView &content, AppEnvironment &environment,
                         ScreenshotRequest request);

} // namespace SorrelApp
