/*
 * Builds the screen of every sidebar destination through the factory and checks its class and, for
 * some, the values it starts from; then runs the factory inside the real content view with mouse
 * clicks. A Fixture supplies what the factory needs: an application environment made under a
 * temporary home, and fake platform services. The factory gets both by reference, so each test
 * declares the fixture before the screens and it outlives them. In the content view, leaving a
 * screen discards it and coming back builds a new one.
 */
#include "SorrelApp/shell/ScreenFactory.h"

#include "SorrelApp/screens/CategoryResultView.h"
#include "SorrelApp/screens/DashboardView.h"
#include "SorrelApp/screens/ReportsView.h"
#include "SorrelApp/screens/SchedulerView.h"
#include "SorrelApp/screens/StorageMapView.h"
#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/shell/CompositionRoot.h"
#include "SorrelApp/shell/ContentView.h"
#include "SorrelApp/shell/SettingsView.h"
#include "SorrelApp/shell/SidebarView.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QTest>

using namespace SorrelApp;
namespace fs = std::filesystem;

namespace {

struct Fixture
{
    // The order of these members matters. They are built from top to bottom, so the temporary home
    // exists and XDG_CONFIG_HOME is set before makeAppEnvironment() runs. They are destroyed in
    // reverse, so the environment is gone before the setting and the folder are.
    SorrelTesting::TempHome home{"home"};
    SorrelTesting::ScopedEnvironment config{"XDG_CONFIG_HOME", (home / "config").c_str()};
    std::unique_ptr<AppEnvironment> environment = makeAppEnvironment();
    FakePlatformServices platform;
};

QString homeText(const Fixture &fixture)
{
    return QString::fromStdString(fixture.home.home().string());
}

} // namespace

TEST(ScreenFactory, BuildsTheScreenOfEveryDestination)
{
    Fixture fixture;
    using enum SidebarItem;
    const auto category = [](const char *item, const char *id) {
        return QVariantMap{{"sidebarItem", item}, {"categoryID", id}};
    };
    const struct
    {
        SidebarItem item;
        const char *screen;
        QVariantMap arguments;
    } table[] = {
        {dashboard, "DashboardView", {}},
        {smartScan, "SmartScanView", {}},
        {systemJunk, "CategoryResultView", category("systemJunk", "system-junk")},
        {duplicateFiles, "DuplicateFilesView", {}},
        {duplicatePhotos, "DuplicatePhotosView", {}},
        {appLeftovers, "AppLeftoversView", {}},
        {trashBin, "CategoryResultView", category("trashBin", "trash-bin")},
        {largeOldFiles, "CategoryResultView", category("largeOldFiles", "large-old-files")},
        {downloads, "CategoryResultView", category("downloads", "downloads")},
        {developerJunk, "CategoryResultView", category("developerJunk", "developer-junk")},
        {malwareScan, "MalwareScanView", {}},
        {vulnerabilityCheck, "SecurityDashboardView", {}},
        {privacyAudit, "CategoryResultView", category("privacyAudit", "privacy-traces")},
        {permissions, "PermissionAuditorView", {}},
        {startupItems, "StartupItemsView", {}},
        {fileOrganiser, "FileOrganiserView", {}},
        {smartArchive, "SmartArchiveView", {}},
        {storageMap,
         "StorageMapView",
         {{"location", homeText(fixture)}, {"history", QStringList{}}, {"viewMode", "treemap"}}},
        {uninstaller, "AppUninstallerView", {}},
        {appUpdater, "AppUpdaterView", {}},
        {scheduler,
         "SchedulerView",
         {{"newTaskKind", "Scan"}, {"newTaskFrequency", "daily"}, {"newTaskCategoryID", ""}}},
        {reports, "ReportsView", {{"selectedKind", "storage"}, {"selectedFormat", "markdown"}}},
        {quarantine, "QuarantineView", {}},
        {settings, "SettingsView", {}},
    };
    // A destination without a row would go untested, so a new one fails here until the table has
    // it.
    ASSERT_EQ(std::size(table), allSidebarItems.size());
    for (const auto &row : table) {
        const std::string name(toText(row.item));
        // The screen gets no parent here, so the test owns it and deletes it before the next one
        // is built.
        std::unique_ptr<QWidget> screen(
            makeScreen(row.item, *fixture.environment, fixture.platform));
        ASSERT_NE(screen, nullptr) << name;
        // A built screen is of its own class and starts from the arguments in the table.
        EXPECT_EQ(QString::fromLatin1(screen->metaObject()->className()),
                  QStringLiteral("SorrelApp::") + QString::fromLatin1(row.screen))
            << name;
        // Six destinations share this class, so the class name cannot tell System Junk from
        // Downloads; the item, the category and the title do. The category is not always the
        // item's name respelt: privacyAudit has "privacy-traces".
        if (const auto *results = qobject_cast<CategoryResultView *>(screen.get())) {
            EXPECT_EQ(results->sidebarItem(), row.item) << name;
            EXPECT_EQ(QString::fromStdString(results->categoryID()), row.arguments["categoryID"])
                << name;
            EXPECT_EQ(results->windowTitle().toStdString(), title(row.item)) << name;
        }
        if (const auto *reports = qobject_cast<ReportsView *>(screen.get())) {
            EXPECT_EQ(Reports::kindText(reports->selectedKind()), row.arguments["selectedKind"]);
            // The badge is in capitals, so the table's "markdown" is raised to "MARKDOWN" for the
            // comparison.
            EXPECT_EQ(Reports::formatBadge(reports->selectedFormat()),
                      row.arguments["selectedFormat"].toString().toUpper());
        }
        if (const auto *scheduler = qobject_cast<SchedulerView *>(screen.get())) {
            EXPECT_EQ(Scheduler::kindLabel(scheduler->newTaskKind()), row.arguments["newTaskKind"]);
            EXPECT_EQ(Scheduler::frequencyText(scheduler->newTaskFrequency()),
                      row.arguments["newTaskFrequency"]);
            EXPECT_EQ(scheduler->newTaskCategoryID(), row.arguments["newTaskCategoryID"]);
            // Building the screen must not open the sheet; the values above only wait for it.
            EXPECT_EQ(scheduler->addTaskSheet(), nullptr);
        }
        if (const auto *map = qobject_cast<StorageMapView *>(screen.get())) {
            // The expected place is the fixture's temporary home, so a screen that started from a
            // fixed folder would fail. The empty history means there is nowhere to go back to yet.
            EXPECT_EQ(QString::fromStdString(map->navigation().location.string()),
                      row.arguments["location"]);
            EXPECT_TRUE(map->navigation().history.empty());
            EXPECT_EQ(map->mode(), StorageMapMode::treemap);
        }
    }
}

TEST(ScreenFactory, TheWindowStartsOnTheDashboardAndBuildsAFreshScreenOnReturn)
{
    Fixture fixture;
    AppEnvironment &environment = *fixture.environment;
    PlatformServices &platform = fixture.platform;
    ContentView content([&environment, &platform](SidebarItem item) {
        return makeScreen(item, environment, platform);
    });
    content.resize(1000, 700);
    content.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));
    EXPECT_NE(qobject_cast<DashboardView *>(content.screen()), nullptr);

    QListWidget &list = *content.sidebar()->list();
    // The row is found by its exact text and must be the only match, so the click cannot land on a
    // similar one. visualItemRect() gives viewport coordinates, which is why the click goes to the
    // viewport and not to the list.
    const auto clickRow = [&list](const QString &text) {
        const auto found = list.findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          list.visualItemRect(found.first()).center());
    };
    clickRow("Settings");
    // Keeps watch on the first Settings screen so that its deletion can be seen later. Comparing
    // addresses would not do, as a new screen may be given the old one's memory.
    QPointer<QWidget> settingsScreen = content.screen();
    ASSERT_NE(qobject_cast<SettingsView *>(settingsScreen.data()), nullptr);
    clickRow("Dashboard");
    clickRow("Settings");
    // A widget released with deleteLater() stays until its deferred delete is delivered, normally
    // by the event loop. Delivering those events by hand makes the next check independent of
    // timing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(settingsScreen.isNull());
    // The first Settings screen is gone by now, so the one shown here has to be a second object.
    EXPECT_NE(qobject_cast<SettingsView *>(content.screen()), nullptr);
}
