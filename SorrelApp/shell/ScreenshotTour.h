#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace SorrelApp {

class ContentView;
class MainWindow;

// What scripts/screenshots.sh asks of a running application: PNGs of the window in `folder`,
// one of the splash and one per destination (case names, in order), each named
// "<splash or destination>-<light or dark>.png".
struct ScreenshotRequest
{
    QString folder;
    QStringList destinations;
};

// The request the environment makes: SORREL_SCREENSHOT_DIR names the folder and
// SORREL_SCREENSHOT_DESTINATIONS the destinations, separated by commas or spaces (the dashboard
// when empty). nullopt without a folder, as in every ordinary start.
std::optional<ScreenshotRequest> screenshotRequestFromEnvironment();

// Takes the screenshots once the window is shown at its minimum size: the splash first, then,
// once the splash has left, each destination as a click on its row would show it; then quits the
// application. Unknown destinations are reported on standard error and skipped. A developer's
// tool; the window behaves as always in between. GUI thread.
void startScreenshotTour(MainWindow &window, ContentView &content, ScreenshotRequest request);

} // namespace SorrelApp
