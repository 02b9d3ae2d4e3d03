/*
 * Checks how makeAppEnvironment() and withDefaults() put the application together, on real files
 * in a temporary home. A test redirects the home and the XDG folders first, because the paths are
 * taken from them. Part of the start-up runs on the database thread, so tests that look at its
 * results wait for it with awaitStartUpWork(). The tests on CompositionRootDefaults start from a
 * set of fakes, clear the parts they want built and look at what withDefaults() puts there.
 */
#include "SorrelApp/shell/CompositionRoot.h"

#include "SorrelApp/cleanup/DeferredQuarantineEngine.h"
#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"
#include "SorrelApp/cleanup/UnavailableQuarantineEngine.h"
#include "SorrelApp/screens/QuarantineView.h"
#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/screens/kit/ScanProgressBar.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/shell/ContentView.h"
#include "SorrelApp/shell/MainWindow.h"
#include "SorrelApp/shell/ScreenFactory.h"
#include "SorrelApp/shell/SidebarView.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "persistence/Database.h"
#include "persistence/DatabaseError.h"
#include "persistence/SQLiteQuarantineStore.h"
#include "platform/Paths.h"
#include "security/DefaultPermissionAuditor.h"
#include "security/DefaultSecurityAuditor.h"
#include "testing/EventWaits.h"
#include "testing/TempFolder.h"
#include "testing/TimeZone.h"

#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <set>
#include <string>
#include <vector>

using namespace SorrelApp;
namespace fs = std::filesystem;

namespace {

// Waits until the start-up work that makeAppEnvironment queued on the database thread has run:
// a read of the quarantine queued after it has answered.
void awaitStartUpWork(AppEnvironment &environment)
{
    bool answered = false;
    // The callback writes to a local of this function, which is why the wait below must come
    // before the return.
    environment.reloadQuarantineItems([&answered] { answered = true; });
    SORREL_WAIT_UNTIL(answered, 60000);
}

} // namespace

TEST(CompositionRoot, BuildsTheStateObjectOnTheDatabaseAndQuarantineOfTheHome)
{
    // `config` is built from `home`, so it is declared after it and undone before it.
    SorrelTesting::TempHome home("home");
    SorrelTesting::ScopedEnvironment config("XDG_CONFIG_HOME", (home / "config").c_str());
    const std::unique_ptr<AppEnvironment> environment = makeAppEnvironment();
    ASSERT_NE(environment, nullptr);
    // The database file and the quarantine folder are made on the database thread, so they may be
    // missing until this returns.
    awaitStartUpWork(*environment);

    const fs::path support = home.home() / ".local/share/com.quillmere.Sorrel";
    EXPECT_TRUE(fs::is_regular_file(support / "Sorrel.sqlite3"));
    EXPECT_TRUE(fs::is_directory(support / "Quarantine"));
    EXPECT_NE(environment->scanHistoryStore(), nullptr);
    EXPECT_NE(environment->quarantineStore(), nullptr);
    EXPECT_NE(environment->auditLogStore(), nullptr);
    EXPECT_NE(environment->scheduledTaskStore(), nullptr);
    EXPECT_NE(environment->reportStore(), nullptr);
    // The cast gives null for an engine of another type, so this rules out the one that refuses to
    // quarantine.
    EXPECT_EQ(
        dynamic_cast<const UnavailableQuarantineEngine *>(environment->quarantineEngine().get()),
        nullptr);

    // The engines look at the system's own places, and at the user's home.
    const auto *permissions = dynamic_cast<const SorrelSecurity::DefaultPermissionAuditor *>(
        environment->permissionAuditor().get());
    // ASSERT, not EXPECT: a null pointer here would be dereferenced by the next check.
    ASSERT_NE(permissions, nullptr);
    EXPECT_EQ(permissions->systemTCCPath(),
              fs::path("/Library/Application Support/com.apple.TCC/TCC.db"));
    const auto *security = dynamic_cast<const SorrelSecurity::DefaultSecurityAuditor *>(
        environment->securityAuditor().get());
    ASSERT_NE(security, nullptr);
    EXPECT_EQ(security->homeDirectory(), home.home());
}

TEST(CompositionRoot, TheWindowShowsAtOnceWhileAnotherProgramHoldsTheDatabase)
{
    // The window took ten seconds to show while another program held the database, and the
    // quarantine screen then said it was empty until its first read answered.
    SorrelTesting::TempHome home("home");
    SorrelTesting::ScopedEnvironment config("XDG_CONFIG_HOME", (home / "config").c_str());
    const fs::path file = home.home() / ".local/share/com.quillmere.Sorrel/Sorrel.sqlite3";
    fs::create_directories(file.parent_path());
    // A connection of the test's own, which plays the other program.
    const auto holder = std::make_shared<SorrelPersistence::Database>(file);
    // One saved item tells a quarantine that has not been read from one that is empty: the final
    // checks must find it.
    SorrelPersistence::SQLiteQuarantineStore(holder).save(
        {.id = SorrelCore::Uuid::generate(),
         .originalPath = home.home() / "report.txt",
         .quarantinedPath = home.home() / "Quarantine/report.txt",
         .categoryID = "downloads",
         .sizeBytes = 6});
    // The lock goes only after the window shows, and the state object's statements wait an hour
    // for it: anything on this thread that waited for the database would not return.
    holder->exec("BEGIN EXCLUSIVE");
    const std::unique_ptr<AppEnvironment> environment = makeAppEnvironment(std::chrono::hours(1));
    FakePlatformServices platform;
    auto *content = new ContentView([&environment, &platform](SidebarItem item) {
        return makeScreen(item, *environment, platform);
    });
    // No updater, and reduced motion, so the splash has no animations running during the test.
    MainWindow window(content, nullptr, true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Takes the same way as a click: the sidebar emits selectionChanged, and screen() must be the
    // quarantine's directly afterwards, while the database is still locked.
    content->sidebar()->select(SidebarItem::quarantine);
    auto *screen = qobject_cast<QuarantineView *>(content->screen());
    ASSERT_TRUE(screen);
    QCoreApplication::processEvents();

    auto *block = screen->findChild<EmptyOrBusyBlock *>();
    ASSERT_TRUE(block && block->isVisible());
    // While the lock is held the screen must say that it is reading, and the state object must not
    // claim to have read anything.
    EXPECT_TRUE(block->isBusy());
    EXPECT_EQ(block->progressBar()->statusLabel(), QStringLiteral("Reading the quarantine…"));
    EXPECT_FALSE(environment->quarantineItemsRead());

    // Ends the exclusive lock, so the read that has been waiting can answer.
    holder->exec("COMMIT");
    SORREL_WAIT_UNTIL(environment->quarantineItemsRead(), 60000);
    // A finished read can also be a failed one, so the failure is checked before the items.
    EXPECT_EQ(environment->quarantineReadFailure(), std::nullopt);
    ASSERT_EQ(environment->quarantineItems().size(), 1u);
    EXPECT_EQ(environment->quarantineItems().front().originalPath, home.home() / "report.txt");
}

TEST(CompositionRoot, StartsRefusingTheQuarantineWhenTheDataFolderCannotBeMade)
{
    SorrelTesting::TempHome home("home");
    SorrelTesting::ScopedEnvironment config("XDG_CONFIG_HOME", (home / "config").c_str());
    // A file where the data folder should be: nothing can be made below it, even as root.
    const fs::path blocked = home / "blocked";
    SorrelTesting::writeFile(blocked, "not a folder");
    SorrelTesting::ScopedEnvironment dataHome("XDG_DATA_HOME", blocked.c_str());

    // Building must succeed even so; the missing folder shows only when something is to be
    // quarantined.
    const std::unique_ptr<AppEnvironment> environment = makeAppEnvironment();
    ASSERT_NE(environment, nullptr);

    const fs::path file = home.home() / "file.txt";
    SorrelTesting::writeFile(file, "kept");
    std::optional<SorrelCore::QuarantineResult> result;
    environment->quarantineScanItems(
        {SorrelCore::ScanItem{.id = SorrelCore::Uuid::generate(),
                              .path = file,
                              .displayName = "file.txt",
                              .sizeBytes = 4,
                              .categoryID = "system-junk"}},
        [&result](SorrelCore::QuarantineResult done) { result = std::move(done); });
    SORREL_WAIT_UNTIL(result.has_value(), 10000);
    // The refused item comes back as a failure with its reason, and the file stays where it was.
    EXPECT_TRUE(result->quarantined.empty());
    ASSERT_EQ(result->failed.size(), 1U);
    EXPECT_EQ(result->failed.front().reason, UnavailableQuarantineEngine::unavailableReason);
    EXPECT_TRUE(fs::exists(file));
}

TEST(CompositionRoot, RemovesWhatAnArchiveEndedInTheMiddleLeftAndLogsIt)
{
    SorrelTesting::TempHome home("home");
    SorrelTesting::ScopedEnvironment config("XDG_CONFIG_HOME", (home / "config").c_str());
    const fs::path archive = home.home() / ".local/share/com.quillmere.Sorrel/Archive";
    // One whole archive, a zip with its index of the same name, and two leftovers: a zip without
    // an index and a file with an extra ending after .zip.
    SorrelTesting::writeFile(archive / "kept.txt-0A1B2C3D.zip", "zip");
    SorrelTesting::writeFile(archive / "kept.txt-0A1B2C3D.json", "{}");
    SorrelTesting::writeFile(archive / "lost.txt-11111111.zip", "zip without its index");
    SorrelTesting::writeFile(archive / "half.txt-22222222.zip.aB3dE9", "the zip layer's");

    const std::unique_ptr<AppEnvironment> environment = makeAppEnvironment();
    ASSERT_NE(environment, nullptr);
    // Checked before the wait: the leftovers must be gone when makeAppEnvironment() returns, while
    // the log entries are looked at only after the database thread has done its work.
    EXPECT_EQ(SorrelTesting::folderEntries(archive),
              (std::vector<fs::path>{archive / "kept.txt-0A1B2C3D.json",
                                     archive / "kept.txt-0A1B2C3D.zip"}));
    awaitStartUpWork(*environment);
    // The set counts different texts, so 2 means that two separate removals were logged. Asking
    // for 10 entries lets a surplus one show up.
    std::set<std::string> logged;
    for (const auto &entry : environment->auditLogStore()->recent(10)) {
        EXPECT_EQ(entry.eventType, "archiveRecovery");
        logged.insert(entry.detail);
    }
    EXPECT_EQ(logged.size(), 2u);
}

TEST(CompositionRoot, SorrelsOwnFoldersAreTightenedAtStart)
{
    // Folders an earlier run made with the usual umask let any local user read the user's
    // quarantined files, archives and reports.
    const mode_t oldMask = umask(022);
    SorrelTesting::TempHome home("home");
    SorrelTesting::ScopedEnvironment config("XDG_CONFIG_HOME", (home / "config").c_str());
    const fs::path support = home.home() / ".local/share/com.quillmere.Sorrel";
    for (const char *folder : {"Quarantine", "Archive", "Reports"})
        fs::create_directories(support / folder);
    SorrelTesting::writeFile(support / "Reports/security-0A1B2C3D.json", "{}", 0600);
    // Sets 0755 outright, so the test does not depend on the modes the folders were created with.
    for (const fs::path &folder :
         {support, support / "Quarantine", support / "Archive", support / "Reports"})
        fs::permissions(folder, fs::perms(0755));

    const std::unique_ptr<AppEnvironment> environment = makeAppEnvironment();
    awaitStartUpWork(*environment);
    // Restored only after the start-up work, so the database file is made under 022 as well, and
    // before the ASSERT, which could leave the test early.
    umask(oldMask);
    ASSERT_NE(environment->quarantineStore(), nullptr);
    for (const fs::path &folder :
         {support, support / "Quarantine", support / "Archive", support / "Reports"})
        EXPECT_EQ(SorrelTesting::permissionBits(folder), 0700u) << folder;
    // A new file under umask 022 would normally be 0644, so 0600 must have been set on purpose.
    EXPECT_EQ(SorrelTesting::permissionBits(support / "Sorrel.sqlite3"), 0600u);
    EXPECT_EQ(SorrelTesting::permissionBits(support / "Reports/security-0A1B2C3D.json"), 0600u);
}

namespace {

SorrelCore::ScanItem itemAt(const fs::path &path)
{
    return {.id = SorrelCore::Uuid::generate(),
            .path = path,
            .displayName = path.filename().string(),
            .categoryID = "downloads"};
}

// Fakes for the engines the composition root takes from systemEngines(), in a temporary home.
class CompositionRootDefaults : public testing::Test
{
protected:
    // Puts the exclusions store in the temporary home; a test then sets to null what it wants
    // withDefaults() to build.
    AppEnvironment::Dependencies given() const
    {
        AppEnvironment::Dependencies deps = fakes.dependencies();
        deps.exclusionsStore = StateTesting::exclusionsStoreIn(home.path());
        return deps;
    }

    // Declared first, so the temporary home is in place before the fakes are made and goes only
    // after them. googletest makes a new fixture for each test, so each one starts with a home of
    // its own.
    SorrelTesting::TempHome home;
    StateTesting::FakeEngines fakes;
};

TEST_F(CompositionRootDefaults, BuildsWhatIsLeftOutAndKeepsWhatIsGiven)
{
    AppEnvironment::Dependencies deps = given();
    // Null stands for left out and is what withDefaults() has to replace.
    deps.scanEngine = nullptr;
    deps.duplicateEngine = nullptr;
    deps.photoSimilarityEngine = nullptr;
    deps.appUpdateEngine = nullptr;
    const AppEnvironment::Dependencies built = withDefaults(deps);
    EXPECT_TRUE(built.scanEngine);
    EXPECT_TRUE(built.duplicateEngine);
    EXPECT_TRUE(built.photoSimilarityEngine);
    EXPECT_TRUE(built.appUpdateEngine);
    EXPECT_TRUE(built.availableDiskSpaceProvider);
    EXPECT_TRUE(built.lowPowerModeProvider);
    // A provider must not only be there but be callable, and here it must answer no.
    EXPECT_FALSE(built.lowPowerModeProvider());
    EXPECT_TRUE(built.clock);
    EXPECT_EQ(built.exclusionsStore, deps.exclusionsStore);
    EXPECT_EQ(built.malwareScanner, deps.malwareScanner);
    // Each store on the default database of the home.
    EXPECT_TRUE(built.scanHistoryStore);
    EXPECT_TRUE(built.quarantineStore);
    EXPECT_TRUE(built.auditLogStore);
    EXPECT_TRUE(built.scheduledTaskStore);
    EXPECT_TRUE(built.reportStore);
    // The database is opened by its first statement, on the thread that runs it.
    EXPECT_FALSE(fs::exists(SorrelPlatform::sorrelSupportDirectory() / "Sorrel.sqlite3"));
    // The first statement creates the file, and a new database has no runs. The checks before and
    // after show that this read did it.
    EXPECT_TRUE(built.scanHistoryStore->recentRuns(1).empty());
    EXPECT_TRUE(fs::exists(SorrelPlatform::sorrelSupportDirectory() / "Sorrel.sqlite3"));
    // The quarantine engine given is kept, and no quarantine folder is made for another.
    EXPECT_EQ(built.quarantineEngine, fakes.quarantine);
    EXPECT_FALSE(fs::exists(FileSystemQuarantineEngine::defaultQuarantineRoot()));
    // Builds the state object and destroys it again at once: the completed set must be enough for
    // its constructor.
    EXPECT_NO_THROW(AppEnvironment environment(built));
}

TEST_F(CompositionRootDefaults, BuildsTheQuarantineOnTheDefaultDatabase)
{
    AppEnvironment::Dependencies deps = given();
    deps.quarantineEngine = nullptr;
    const AppEnvironment::Dependencies built = withDefaults(deps);
    const auto *engine =
        dynamic_cast<const DeferredQuarantineEngine *>(built.quarantineEngine.get());
    ASSERT_TRUE(engine);
    // Built by its first call, never by the thread that builds the state object.
    EXPECT_FALSE(fs::exists(SorrelPlatform::sorrelSupportDirectory()));
    // Does the postponed building without quarantining a file; only now may the database and the
    // folder appear.
    engine->prepare();
    EXPECT_TRUE(engine->isAvailable());
    EXPECT_TRUE(fs::is_regular_file(SorrelPlatform::sorrelSupportDirectory() / "Sorrel.sqlite3"));
    EXPECT_TRUE(fs::is_directory(FileSystemQuarantineEngine::defaultQuarantineRoot()));
}

TEST_F(CompositionRootDefaults, ADatabaseThatCannotOpenRefusesQuarantiningUntilItCan)
{
    // A store that could not be opened at start stayed unavailable until a restart.
    // The support folder's parent is a file, so neither the database nor the quarantine folder
    // can be made.
    SorrelTesting::writeFile(home / "blocked", "not a folder");
    SorrelTesting::ScopedEnvironment dataHome("XDG_DATA_HOME", (home / "blocked").c_str());
    AppEnvironment::Dependencies deps = given();
    deps.quarantineEngine = nullptr;
    const auto environment = std::make_unique<AppEnvironment>(withDefaults(deps));

    // The stores exist although their database cannot be opened; the error comes from the first
    // statement, as the throw below shows.
    EXPECT_TRUE(environment->scanHistoryStore());
    EXPECT_TRUE(environment->quarantineStore());
    EXPECT_TRUE(environment->auditLogStore());
    EXPECT_TRUE(environment->scheduledTaskStore());
    EXPECT_TRUE(environment->reportStore());
    EXPECT_THROW(environment->quarantineStore()->activeItems(), SorrelPersistence::DatabaseError);
    const auto file = home / "file.txt";
    SorrelTesting::writeFile(file, "x");
    SorrelCore::QuarantineResult result =
        environment->quarantineEngine()->quarantine({itemAt(file)});
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0].reason, UnavailableQuarantineEngine::unavailableReason);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(environment->quarantineItems().empty());

    // The folder can be made now: the next operation opens the database and quarantines.
    fs::remove(home / "blocked");
    // The same engine as before, with nothing rebuilt in between: a refusal must not be
    // remembered.
    result = environment->quarantineEngine()->quarantine({itemAt(file)});
    ASSERT_EQ(result.quarantined.size(), 1u);
    EXPECT_FALSE(fs::exists(file));
    // The store that threw above now reads the record, so it too recovered without being replaced.
    EXPECT_EQ(environment->quarantineStore()->activeItems().size(), 1u);
}

TEST_F(CompositionRootDefaults, AGivenQuarantineStoreServesWhenTheDatabaseCannotOpen)
{
    // A folder where the database file should be: only the database fails.
    fs::create_directories(SorrelPlatform::sorrelSupportDirectory() / "Sorrel.sqlite3");
    // A second database that works, so the given store does not depend on the default one.
    const auto database = std::make_shared<SorrelPersistence::Database>(home / "other.sqlite3");
    AppEnvironment::Dependencies deps = given();
    deps.quarantineEngine = nullptr;
    deps.quarantineStore = std::make_shared<SorrelPersistence::SQLiteQuarantineStore>(database);
    const auto environment = std::make_unique<AppEnvironment>(withDefaults(deps));

    // Shows that the default database is really out of use; otherwise the success below would say
    // nothing about the given store.
    EXPECT_THROW(environment->scanHistoryStore()->recentRuns(1), SorrelPersistence::DatabaseError);
    EXPECT_THROW(environment->auditLogStore()->recent(1), SorrelPersistence::DatabaseError);
    const auto file = home / "Downloads" / "old.zip";
    SorrelTesting::writeFile(file, "zip");
    const SorrelCore::QuarantineResult result =
        environment->quarantineEngine()->quarantine({itemAt(file)});
    // Succeeds only if the engine keeps its records in the given store.
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(result.quarantined.size(), 1u);
    EXPECT_FALSE(fs::exists(file));
}

} // namespace

// The Large & Old Files reason had a fixed pattern and the report files the C library's "%x",
// whatever the user's locale.
TEST_F(CompositionRootDefaults, TheEnginesWriteDatesInTheLocaleTheScreensUse)
{
    // The expected texts hold a local time, 15:39, so the zone has to be fixed.
    SorrelTesting::ScopedTimeZone zone(SorrelTesting::berlinTimeZone);
    const auto march = SorrelTesting::localTime(2020, 3, 5, 15, 39);
    const fs::path old = home.home() / "Downloads" / "old notes.txt";
    SorrelTesting::writeFile(old, "kept for years");
    // File times have their own clock, so the system time is converted. The date in 2020 makes the
    // file old enough to be found.
    fs::last_write_time(old, fs::file_time_type::clock::from_sys(march));
    SorrelCore::PermissionAuditReport audit;
    audit.generatedAt = march;

    // One instant in two locales: 15:39 reads 3:39 PM in the first report and 15:39 in the second,
    // and the day and month change places.
    const struct
    {
        const char *locale;
        const char *reason;
        const char *reportDate;
    } cases[] = {
        {"en_US", "Not modified since Mar 5, 2020", "generated 3/5/20, 3:39 PM"},
        {"de_DE", "Not modified since 5. März 2020", "generated 05.03.20, 15:39"},
    };
    for (const auto &c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        AppEnvironment::Dependencies deps = given();
        // Cleared so that withDefaults() builds a real engine with this locale instead of keeping
        // the one given.
        deps.scanEngine = nullptr;
        const AppEnvironment::Dependencies built = withDefaults(deps, locale);
        const SorrelCore::ScanRun run = built.scanEngine->scan("large-old-files");
        ASSERT_EQ(run.items.size(), 1u) << c.locale;
        EXPECT_EQ(run.items[0].reason, c.reason) << c.locale;
        // What a screen shows of the same date reads the same.
        EXPECT_EQ(run.items[0].reason,
                  "Not modified since " + dateText(march, locale).toStdString())
            << c.locale;

        // Takes the generator from systemEngines() with the same locale, so both writers of dates
        // are checked under one setting.
        const std::string report =
            systemEngines(nullptr, locale)
                .reportGenerator->permissionAudit(audit, SorrelCore::ReportFormat::markdown);
        EXPECT_NE(report.find(c.reportDate), std::string::npos) << c.locale << "\n" << report;
    }
}
