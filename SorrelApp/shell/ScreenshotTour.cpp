#include "SorrelApp/shell/ScreenshotTour.h"

#include "SorrelApp/shell/ContentView.h"
#include "SorrelApp/shell/MainWindow.h"
#include "SorrelApp/shell/SidebarView.h"
#include "SorrelApp/shell/SplashScreenView.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "design-system/Appearance.h"
#include "platform/Paths.h"

#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include <QAbstractButton>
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
// How often the tour looks whether the operations have ended, and for how long at most.
constexpr int idleCheckMs = 100;
constexpr int idleChecksAtMost = 1200;

// The category id of a category destination; empty for the others.
std::string categoryOf(SidebarItem item)
{
    switch (item) {
    case SidebarItem::systemJunk:
        return "system-junk";
    case SidebarItem::trashBin:
        return "trash-bin";
    case SidebarItem::downloads:
        return "downloads";
    case SidebarItem::largeOldFiles:
        return "large-old-files";
    case SidebarItem::developerJunk:
        return "developer-junk";
    case SidebarItem::privacyAudit:
        return "privacy-traces";
    default:
        return {};
    }
}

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

// Whether what loadScreenshotContent adds for `item` without a busy flag of its own (the
// scheduled task, saved on the database thread) is in the state object.
bool contentArrived(SidebarItem item, const AppEnvironment &environment)
{
    return item != SidebarItem::scheduler || !environment.scheduledTasks().empty();
}

// Calls `then` once no operation of the state object runs and the content for `item` has
// arrived (or the wait has lasted too long).
void whenIdle(QPointer<MainWindow> window, AppEnvironment *environment, SidebarItem item,
              int checksLeft, std::function<void()> then)
{
    if (!window)
        return;
    if (environment == nullptr || checksLeft <= 0 ||
        (!isAnyOperationRunning(*environment) && contentArrived(item, *environment))) {
        then();
        return;
    }
    QTimer::singleShot(idleCheckMs, window, [window, environment, item, checksLeft, then] {
        whenIdle(window, environment, item, checksLeft - 1, then);
    });
}

void captureNext(QPointer<MainWindow> window, ContentView *content, AppEnvironment *environment,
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
        captureNext(window, content, environment, request, index + 1);
        return;
    }
    content->sidebar()->select(*item);
    AppEnvironment *waitedFor = request->withContent ? environment : nullptr;
    // A screen starts its own loads once shown: the content comes after those have begun.
    QTimer::singleShot(settleMs, window, [window, content, waitedFor, request, index, name, item] {
        if (waitedFor != nullptr)
            loadScreenshotContent(*item, *waitedFor, content->screen());
        whenIdle(window, waitedFor, *item, idleChecksAtMost,
                 [window, content, waitedFor, request, index, name] {
                     QTimer::singleShot(
                         settleMs, window, [window, content, waitedFor, request, index, name] {
                             if (!window)
                                 return;
                             capture(*window, request->folder, name);
                             captureNext(window, content, waitedFor, request, index + 1);
                         });
                 });
    });
}

} // namespace

bool isAnyOperationRunning(const AppEnvironment &environment)
{
    const AppEnvironment &e = environment;
    return e.isScanning() || e.isQuarantining() || e.isFindingDuplicateFiles() ||
           e.isFindingDuplicatePhotos() || e.isLoadingInstalledApps() ||
           e.isFindingAppLeftovers() || e.isCheckingForAppUpdates() || e.isLoadingStartupItems() ||
           e.isScanningForMalware() || e.isRunningSecurityAudit() || e.isRunningPermissionAudit() ||
           e.isPlanningOrganisation() || e.isOrganising() || e.isFindingArchiveCandidates() ||
           e.isArchiving() || e.isLoadingStorageBreakdown() || e.isGeneratingReport();
}

void loadScreenshotContent(SidebarItem item, AppEnvironment &environment, QWidget *screen)
{
    using SorrelCore::ReportFormat;
    using SorrelCore::ReportKind;
    AppEnvironment *e = &environment;
    const std::filesystem::path home = SorrelPlatform::homeDirectory();
    if (const std::string category = categoryOf(item); !category.empty()) {
        e->scanCategory(category);
        return;
    }
    switch (item) {
    case SidebarItem::dashboard:
    case SidebarItem::smartScan:
        e->runSmartScan();
        break;
    case SidebarItem::duplicateFiles:
        e->findDuplicateFiles();
        break;
    case SidebarItem::duplicatePhotos:
        e->findDuplicatePhotos();
        break;
    case SidebarItem::appLeftovers:
        e->findAppLeftovers();
        break;
    case SidebarItem::uninstaller:
        e->loadInstalledApps();
        break;
    case SidebarItem::malwareScan:
    case SidebarItem::vulnerabilityCheck: {
        // These screens show only the findings of a scan that they started themselves.
        const QString name = item == SidebarItem::malwareScan ? QStringLiteral("scanButton")
                                                              : QStringLiteral("auditButton");
        if (auto *start = screen != nullptr ? screen->findChild<QAbstractButton *>(name) : nullptr)
            start->click();
        else if (item == SidebarItem::malwareScan)
            e->runMalwareScan();
        else
            e->runSecurityAudit();
        break;
    }
    case SidebarItem::permissions:
        e->runPermissionAudit();
        break;
    case SidebarItem::startupItems:
        e->loadStartupItems();
        break;
    case SidebarItem::fileOrganiser:
        e->planOrganisation(home / "Downloads", SorrelCore::OrganisationRuleKind::byFileType);
        break;
    case SidebarItem::smartArchive:
        e->findArchiveCandidates(90);
        break;
    case SidebarItem::scheduler:
        e->addScheduledTask(SorrelPersistence::ScheduledTaskKind::scan, "system-junk",
                            SorrelPersistence::ScheduledTaskFrequency::weekly);
        break;
    case SidebarItem::reports: {
        const auto report = [e] { e->generateReport(ReportKind::storage, ReportFormat::pdf); };
        if (e->latestScanRun())
            report();
        else
            e->runSmartScan(report);
        break;
    }
    case SidebarItem::quarantine:
        e->scanCategory("trash-bin", [e] {
            const auto run = e->categoryRuns().find("trash-bin");
            if (run != e->categoryRuns().end() && !run->second.items.empty())
                e->quarantineCategoryItems(run->second.items, "trash-bin");
        });
        break;
    case SidebarItem::settings:
        e->exclusionsStore().add(home / "Movies");
        break;
    default:
        break;
    }
}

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
    if (destinations == QStringList{QStringLiteral("all")}) {
        destinations.clear();
        for (const SidebarItem item : allSidebarItems) {
            const std::string_view text = toText(item);
            destinations << QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
        }
    }
    ScreenshotRequest request{.folder = folder,
                              .destinations = destinations,
                              .withContent = qEnvironmentVariable("SORREL_SCREENSHOT_CONTENT") ==
                                             QStringLiteral("1")};
    const QStringList size = qEnvironmentVariable("SORREL_SCREENSHOT_SIZE").split(QLatin1Char('x'));
    if (size.size() == 2)
        request.windowSize = request.windowSize.expandedTo(QSize(size[0].toInt(), size[1].toInt()));
    return request;
}

void startScreenshotTour(MainWindow &window, ContentView &content, AppEnvironment &environment,
                         ScreenshotRequest request)
{
    QDir().mkpath(request.folder);
    window.resize(request.windowSize);
    auto shared = std::make_shared<ScreenshotRequest>(std::move(request));
    QPointer<MainWindow> guarded(&window);
    // The splash stays for 1.6 s; this is well inside that.
    QTimer::singleShot(settleMs, &window, [guarded, shared] {
        if (guarded && guarded->splash())
            capture(*guarded, shared->folder, QStringLiteral("splash"));
    });
    const auto tour = [guarded, content = &content, environment = &environment, shared] {
        captureNext(guarded, content, environment, shared, 0);
    };
    if (window.splash())
        QObject::connect(&window, &MainWindow::splashDismissed, &window, tour,
                         Qt::SingleShotConnection);
    else
        tour();
}

} // namespace SorrelApp
