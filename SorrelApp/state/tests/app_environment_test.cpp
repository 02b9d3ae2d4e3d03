/*
 * Tests the state object of AppEnvironment with fake engines: what it holds right after
 * construction, how it copes with stores that cannot open, which dependencies it refuses to be
 * built without, and how many signals its setters send. The fixture supplies a complete set of
 * dependencies and builds the object, and a test alters that set first when it needs a gap.
 * Reloads end through a callback, so their results are read only after that callback has run. The
 * last test needs no fixture: it turns volume capacities into a StorageOverview, then reads the
 * machine's own.
 */
#include "SorrelApp/state/AppEnvironment.h"

#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"
#include "SorrelApp/state/StorageOverview.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <stdexcept>

namespace SorrelApp {
namespace {

namespace fs = std::filesystem;
using StateTesting::ChangeCounter;
using StateTesting::StateTest;

// The path is only text here and need not exist; "/a" gives the display name "a". Each call
// generates a new id, so two items made for one path still differ.
SorrelCore::ScanItem itemAt(const fs::path &path)
{
    return {.id = SorrelCore::Uuid::generate(),
            .path = path,
            .displayName = path.filename().string(),
            .categoryID = "downloads"};
}

using AppEnvironmentTest = StateTest;

TEST_F(AppEnvironmentTest, StartsEmptyWithWhatItIsGivenAndBuildsNothing)
{
    // Kept in a local so that the pointers handed in can be compared with those the getters
    // return.
    const AppEnvironment::Dependencies deps = dependencies();
    const auto environment = makeEnvironment(deps);

    EXPECT_EQ(environment->scanHistoryStore(), deps.scanHistoryStore);
    EXPECT_EQ(environment->quarantineStore(), deps.quarantineStore);
    EXPECT_EQ(environment->auditLogStore(), deps.auditLogStore);
    EXPECT_EQ(environment->scheduledTaskStore(), deps.scheduledTaskStore);
    EXPECT_EQ(environment->reportStore(), deps.reportStore);
    EXPECT_EQ(environment->quarantineEngine(), fakes.quarantine);
    // Neither the default database nor the quarantine folder is made.
    EXPECT_FALSE(fs::exists(SorrelPlatform::sorrelSupportDirectory()));
    EXPECT_FALSE(fs::exists(FileSystemQuarantineEngine::defaultQuarantineRoot()));

    EXPECT_FALSE(environment->latestScanRun());
    EXPECT_TRUE(environment->categoryRuns().empty());
    EXPECT_FALSE(environment->appUpdateCandidates()); // absent, not empty
    EXPECT_FALSE(environment->permissionAuditReport());
    EXPECT_FALSE(environment->organisationPlan());
    EXPECT_FALSE(environment->isScanning());
    EXPECT_FALSE(environment->currentScanTask());
    EXPECT_TRUE(environment->quarantineItems().empty());
    EXPECT_TRUE(environment->installedApps().empty());
    // The first call returns the provider, the second one asks it.
    EXPECT_FALSE(environment->lowPowerModeProvider()());
}

TEST_F(AppEnvironmentTest, StartsOnStoresThatCannotOpenYet)
{
    const auto environment = makeEnvironment(withUnopenableDatabase());
    // The list is empty before the reload too, so the check below means something only once the
    // reload has ended. That is why the wait is an ASSERT: without a finished run the test stops
    // here.
    ASSERT_TRUE(
        runToEnd([&](std::function<void()> done) { environment->reloadQuarantineItems(done); }));
    EXPECT_TRUE(environment->quarantineItems().empty());
    ASSERT_TRUE(
        runToEnd([&](std::function<void()> done) { environment->reloadScheduledTasks(done); }));
    EXPECT_TRUE(environment->scheduledTasks().empty());
}

TEST_F(AppEnvironmentTest, RefusesToStartWithoutAnEngineAProviderOrTheClock)
{
    using Deps = AppEnvironment::Dependencies;
    struct Case
    {
        const char *name;
        std::function<void(Deps &)> drop;
    };
    // Each row takes one dependency out of an otherwise complete set, so a throw can be put down
    // to that one. Pointers are set to null, and the free space, Low Power Mode and clock
    // callables are emptied with {}.
    const Case cases[] = {
        {"scan engine", [](Deps &d) { d.scanEngine = nullptr; }},
        {"safety engine", [](Deps &d) { d.safetyEngine = nullptr; }},
        {"quarantine engine", [](Deps &d) { d.quarantineEngine = nullptr; }},
        {"duplicate engine", [](Deps &d) { d.duplicateEngine = nullptr; }},
        {"photo engine", [](Deps &d) { d.photoSimilarityEngine = nullptr; }},
        {"malware scanner", [](Deps &d) { d.malwareScanner = nullptr; }},
        {"security auditor", [](Deps &d) { d.securityAuditor = nullptr; }},
        {"permission auditor", [](Deps &d) { d.permissionAuditor = nullptr; }},
        {"report generator", [](Deps &d) { d.reportGenerator = nullptr; }},
        {"inventory", [](Deps &d) { d.appInventoryEngine = nullptr; }},
        {"leftovers", [](Deps &d) { d.appLeftoverEngine = nullptr; }},
        {"updates", [](Deps &d) { d.appUpdateEngine = nullptr; }},
        {"startup items", [](Deps &d) { d.startupItemEngine = nullptr; }},
        {"organiser", [](Deps &d) { d.fileOrganiserEngine = nullptr; }},
        {"archive", [](Deps &d) { d.archiveEngine = nullptr; }},
        {"storage map", [](Deps &d) { d.storageMapEngine = nullptr; }},
        {"exclusions", [](Deps &d) { d.exclusionsStore = nullptr; }},
        {"free space", [](Deps &d) { d.availableDiskSpaceProvider = {}; }},
        {"Low Power Mode", [](Deps &d) { d.lowPowerModeProvider = {}; }},
        {"clock", [](Deps &d) { d.clock = {}; }},
    };
    for (const Case &test : cases) {
        // A fresh set for every row: if the gaps piled up, the missing scan engine of the first
        // row would make all later rows throw as well.
        Deps deps = dependencies();
        test.drop(deps);
        EXPECT_THROW(makeEnvironment(deps), std::invalid_argument) << test.name;
    }
}

// Some setters signal only when the value differs from the one held: the busy flag, the start
// time, the app list and the scan task. Others signal at every write, even of an equal value: the
// duplicate groups, the progress and the category runs.
TEST_F(AppEnvironmentTest, NotifiesByTheTwoRules)
{
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    const SorrelCore::ScanItem a = itemAt("/a"), b = itemAt("/b");
    // Built once and written twice below, so the second write is equal down to the ids.
    const SorrelCore::DuplicateGroup group(SorrelCore::Uuid::generate(), {a, b},
                                           SorrelCore::DuplicateMatchMethod::fullContentHash, a.id);
    const SorrelCore::InstalledApp app{.bundleID = "com.example.a",
                                       .appPath = "/Applications/A.app"};
    const auto task = std::make_shared<TaskHandle>();

    using Part = LongOperationSignals::Part;
    // The counters and spies are attached before the first write, so no signal of the table is
    // missed.
    const ChangeCounter scanning(state.scanning()), duplicates(state.duplicateFileSearch()),
        apps(state.appInventory());
    QSignalSpy scanTask(&state, &AppEnvironment::currentScanTaskChanged);
    QSignalSpy runs(&state, &AppEnvironment::categoryRunsChanged);
    struct Case
    {
        const char *name;
        std::function<void()> write;
        std::function<int()> count;
        // How much `count` must grow during this row's `write`, not the running total.
        int expectedSignals;
    };
    const SorrelCore::Timestamp when = SorrelCore::now();
    const auto scanBusy = [&] { return scanning.count(Part::busy); };
    const auto started = [&] { return duplicates.count(Part::startedAt); };
    const auto groups = [&] { return duplicates.count(Part::result); };
    const auto progress = [&] { return duplicates.count(Part::progress); };
    const auto appList = [&] { return apps.count(Part::result); };
    const auto tasks = [&] { return static_cast<int>(scanTask.count()); };
    // The rows share one state object and must stay in this order: "start time again" expects 0
    // only because the row before it stored the same `when`. The first row relies on the busy flag
    // starting as false, and "equal progress" writes nullopt before any progress has been set.
    const Case cases[] = {
        {"flag unchanged", [&] { state.scanning().setBusy(false); }, scanBusy, 0},
        {"flag set", [&] { state.scanning().setBusy(true); }, scanBusy, 1},
        {"start time set", [&] { state.duplicateFileSearch().setStartedAt(when); }, started, 1},
        {"start time again", [&] { state.duplicateFileSearch().setStartedAt(when); }, started, 0},
        {"groups", [&] { state.duplicateFileSearch().setResult({group}); }, groups, 1},
        {"equal groups", [&] { state.duplicateFileSearch().setResult({group}); }, groups, 1},
        {"apps", [&] { state.appInventory().setResult({app}); }, appList, 1},
        {"equal apps", [&] { state.appInventory().setResult({app}); }, appList, 0},
        {"equal progress", [&] { state.duplicateFileSearch().setProgress(std::nullopt); }, progress,
         1},
        {"task", [&] { state.setCurrentScanTask(task); }, tasks, 1},
        {"same task", [&] { state.setCurrentScanTask(task); }, tasks, 0},
        {"another task", [&] { state.setCurrentScanTask(std::make_shared<TaskHandle>()); }, tasks,
         1},
        {"equal runs", [&] { state.setCategoryRuns({}); },
         [&] { return static_cast<int>(runs.count()); }, 1},
    };
    for (const Case &test : cases) {
        // The counts run on across rows, so the difference is compared. For "equal groups" the
        // count goes from 1 to 2, which gives the expected 1.
        const int before = test.count();
        test.write();
        EXPECT_EQ(test.count() - before, test.expectedSignals) << test.name;
    }
}

TEST(StorageOverview, NeedsBothValues)
{
    using SorrelPlatform::VolumeCapacity;
    struct Case
    {
        const char *name;
        std::optional<VolumeCapacity> capacity;
        std::optional<StorageOverview> expected;
    };
    // A capacity with only one of its two values gives no overview at all, rather than one with a
    // zero in the gap; so does a missing capacity.
    const Case cases[] = {
        {"both", VolumeCapacity{.totalBytes = 100, .availableBytes = 40},
         StorageOverview{.totalBytes = 100, .availableBytes = 40}},
        {"no available", VolumeCapacity{.totalBytes = 100}, std::nullopt},
        {"no total", VolumeCapacity{.availableBytes = 40}, std::nullopt},
        {"unreadable", std::nullopt, std::nullopt},
    };
    for (const Case &test : cases)
        EXPECT_EQ(StorageOverview::from(test.capacity), test.expected) << test.name;

    SorrelTesting::TempHome home;
    // The real sizes differ from machine to machine, so only their relation is checked: available
    // space may equal the total but not exceed it. The ASSERT comes first because an empty
    // optional must not be dereferenced.
    const std::optional<StorageOverview> current = StorageOverview::current();
    ASSERT_TRUE(current);
    EXPECT_LE(current->availableBytes, current->totalBytes);
}

} // namespace
} // namespace SorrelApp
