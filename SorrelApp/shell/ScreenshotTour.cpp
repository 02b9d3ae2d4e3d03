#include "SorrelApp/shell/ScreenshotTour.h"

#include "SorrelApp/shell/ContentView.h"
#include "SorrelApp/shell/MainWindow.h"
#include "SorrelApp/shell/SidebarView.h"
#include "SorrelApp/shell/SplashScreenView.h"
#include "design-system/Appearance.h"

#include <iostream>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace SorrelApp {

namespace {

// Long enough for the window to be laid out and painted after a change.
constexpr int settleMs = 400;

QString appearanceName()
{
    return SorrelDesignSystem::currentAppearance() == SorrelDesignSystem::Appearance::dark
               ? QStringLiteral("dark")
               : QStringLiteral("light");
}

void capture(MainWindow &window, const QString &folder, const QString &name)
{
    const QString file = QDir(folder).filePath(name + '-' + appearanceName() + ".png");
    if (window.grab().save(file))
        std::cout << "screenshot " << file.toStdString() << "\n" << std::flush;
    else
        std::cerr << "could not write screenshot " << file.toStdString() << "\n" << std::flush;
}

void captureNext(QPointer<MainWindow> window, ContentView *content,
                 std::shared_ptr<ScreenshotRequest> request, qsizetype index)
{
    if (!window)
        return;
    if (index >= request->destinations.size()) {
        QCoreApplication::quit();
        return;
    }
    const QString name = request->destinations.at(index);
    const auto item = SorrelCore::fromText<SidebarItem>(name.toStdString());
    if (!item) {
        std::cerr << "no destination named " << name.toStdString() << "\n" << std::flush;
        captureNext(window, content, request, index + 1);
        return;
    }
    content->sidebar()->select(*item);
    QTimer::singleShot(settleMs, window, [window, content, request, index, name] {
        capture(*window, request->folder, name);
        captureNext(window, content, request, index + 1);
    });
}

} // namespace

std::optional<ScreenshotRequest> screenshotRequestFromEnvironment()
{
    const QString folder = qEnvironmentVariable("SORREL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return std::nullopt;
    QStringList destinations =
        qEnvironmentVariable("SORREL_SCREENSHOT_DESTINATIONS")
            .split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    if (destinations.isEmpty())
        destinations << QStringLiteral("dashboard");
    return ScreenshotRequest{.folder = folder, .destinations = destinations};
}

void startScreenshotTour(MainWindow &window, ContentView &content, ScreenshotRequest request)
{
    QDir().mkpath(request.folder);
    window.resize(MainWindow::minimumContentWidth, MainWindow::minimumContentHeight);
    auto shared = std::make_shared<ScreenshotRequest>(std::move(request));
    QPointer<MainWindow> guarded(&window);
    // The splash stays for 1.6 s; this is well inside that.
    QTimer::singleShot(settleMs, &window, [guarded, shared] {
        if (guarded && guarded->splash())
            capture(*guarded, shared->folder, QStringLiteral("splash"));
    });
    const auto tour = [guarded, content = &content, shared] {
        captureNext(guarded, content, shared, 0);
    };
    if (window.splash())
        QObject::connect(&window, &MainWindow::splashDismissed, &window, tour,
                         Qt::SingleShotConnection);
    else
        tour();
}

} // namespace SorrelApp
