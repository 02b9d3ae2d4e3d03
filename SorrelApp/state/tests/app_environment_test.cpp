#include "SorrelApp/state/AppEnvironment.h"

#include "SorrelApp/cleanup/DeferredQuarantineEngine.h"
#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"
#include "SorrelApp/cleanup/UnavailableQuarantineEngine.h"
#include "SorrelApp/state/StorageOverview.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "persistence/Database.h"
#include "persistence/DatabaseError.h"
#include "persistence/SQLiteQuarantineStore.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <stdexcept>

namespace SorrelApp {
namespace {

namespace fs = std::filesystem;
using StateTesting::StateTest;

SorrelCore::ScanItem itemAt(const fs::path &path)
{
    return {.id = SorrelCore::Uuid::generate(),
            .path = path,
            .displayName = path.filename().string(),
            .categoryID = "downloads"};
}

using AppEnvironmentTest = StateTest;

TEST_F(AppEnvironmentTest, StartsEmptyWithEveryStoreOnTheDefaultDatabase)
{
    auto deps = dependencies();
    deps.quarantineEngine = nullptr;
    const auto environment = makeEnvironment(deps);

    EXPECT_TRUE(environment->scanHistoryStore());
    EXPECT_TRUE(environment->quarantineStore());
    EXPECT_TRUE(environment->auditLogStore());
    EXPECT_TRUE(environment->scheduledTaskStore());
    EXPECT_TRUE(environment->reportStore());
    EXPECT_TRUE(fs::exists(SorrelPlatform::sorrelSupportDirectory() / "Sorrel.sqlite3"));
    const auto *engine =
        dynamic_cast<const DeferredQuarantineEngine *>(environment->quarantineEngine().get());
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->isAvailable());
    EXPECT_TRUE(fs::is_directory(FileSystemQuarantineEngine::defaultQuarantineRoot()));

    EXPECT_FALSE(environment->latestScanRun());
    EXPECT_TRUE(environment->categoryRuns().empty());
    EXPECT_FALSE(environment->appUpdateCandidates()); // absent, not empty
    EXPECT_FALSE(environment->permissionAuditReport());
    EXPECT_FALSE(environment->organisationPlan());
    EXPECT_FALSE(environment->isScanning());
    EXPECT_FALSE(environment->currentScanTask());
    EXPECT_TRUE(environment->quarantineItems().empty());
    EXPECT_TRUE(environment->installedApps().empty());
    EXPECT_FALSE(environment->lowPowerModeProvider()());
}

TEST_F(AppEnvironmentTest, BuildsTheDefaultEnginesWhenLeftOut)
{
    auto deps = dependencies();
    deps.scanEngine = nullptr;
    deps.duplicateEngine = nullptr;
    deps.photoSimilarityEngine = nullptr;
    deps.appUpdateEngine = nullptr;
    const auto environment = makeEnvironment(deps);
    EXPECT_TRUE(environment->scanEngine());
    EXPECT_TRUE(environment->duplicateEngine());
    EXPECT_TRUE(environment->photoSimilarityEngine());
    EXPECT_TRUE(environment->appUpdateEngine());
}

TEST_F(AppEnvironmentTest, ADatabaseThatCannotOpenRefusesQuarantiningUntilItCan)
{
    // A store that could not be opened at start stayed unavailable until a restart.
    // The support folder's parent is a file, so neither the database nor the quarantine folder
    // can be made.
    SorrelTesting::writeFile(home / "blocked", "not a folder");
    SorrelTesting::ScopedEnvironment dataHome("XDG_DATA_HOME", (home / "blocked").c_str());
    auto deps = dependencies();
    deps.quarantineEngine = nullptr;
    const auto environment = makeEnvironment(deps);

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
    result = environment->quarantineEngine()->quarantine({itemAt(file)});
    ASSERT_EQ(result.quarantined.size(), 1u);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(environment->quarantineStore()->activeItems().size(), 1u);
}

TEST_F(AppEnvironmentTest, AGivenQuarantineStoreServesWhenTheDatabaseCannotOpen)
{
    // A folder where the database file should be: only the database fails.
    fs::create_directories(SorrelPlatform::sorrelSupportDirectory() / "Sorrel.sqlite3");
    const auto database = std::make_shared<SorrelPersistence::Database>(home / "other.sqlite3");
    auto deps = dependencies();
    deps.quarantineEngine = nullptr;
    deps.quarantineStore = std::make_shared<SorrelPersistence::SQLiteQuarantineStore>(database);
    const auto environment = makeEnvironment(deps);

    EXPECT_THROW(environment->scanHistoryStore()->recentRuns(1), SorrelPersistence::DatabaseError);
    EXPECT_THROW(environment->auditLogStore()->recent(1), SorrelPersistence::DatabaseError);
    const auto file = home / "Downloads" / "old.zip";
    SorrelTesting::writeFile(file, "zip");
    const SorrelCore::QuarantineResult result =
        environment->quarantineEngine()->quarantine({itemAt(file)});
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(result.quarantined.size(), 1u);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(AppEnvironmentTest, AGivenQuarantineEngineCreatesNoQuarantineFolder)
{
    const auto environment = makeEnvironment();
    EXPECT_EQ(environment->quarantineEngine(), fakes.quarantine);
    EXPECT_FALSE(fs::exists(FileSystemQuarantineEngine::defaultQuarantineRoot()));
}

TEST_F(AppEnvironmentTest, RefusesToStartWithoutARequiredEngine)
{
    auto deps = dependencies();
    deps.archiveEngine = nullptr;
    EXPECT_THROW(makeEnvironment(deps), std::invalid_argument);
}

TEST_F(AppEnvironmentTest, NotifiesByTheTwoRules)
{
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    const SorrelCore::ScanItem a = itemAt("/a"), b = itemAt("/b");
    const SorrelCore::DuplicateGroup group(SorrelCore::Uuid::generate(), {a, b},
                                           SorrelCore::DuplicateMatchMethod::fullContentHash, a.id);
    const SorrelCore::InstalledApp app{.bundleID = "com.example.a",
                                       .appPath = "/Applications/A.app"};
    const auto task = std::make_shared<TaskHandle>();

    struct Case
    {
        const char *name;
        std::function<void()> write;
        int expectedSignals;
    };
    QSignalSpy scanning(&state, &AppEnvironment::isScanningChanged);
    QSignalSpy started(&state, &AppEnvironment::duplicateFilesStartedAtChanged);
    QSignalSpy groups(&state, &AppEnvironment::duplicateGroupsChanged);
    QSignalSpy apps(&state, &AppEnvironment::installedAppsChanged);
    QSignalSpy progress(&state, &AppEnvironment::duplicateFilesProgressChanged);
    QSignalSpy scanTask(&state, &AppEnvironment::currentScanTaskChanged);
    QSignalSpy runs(&state, &AppEnvironment::categoryRunsChanged);
    const SorrelCore::Timestamp when = SorrelCore::now();
    const Case cases[] = {
        {"flag unchanged", [&] { state.setIsScanning(false); }, 0},
        {"flag set", [&] { state.setIsScanning(true); }, 1},
        {"start time set", [&] { state.setDuplicateFilesStartedAt(when); }, 1},
        {"start time again", [&] { state.setDuplicateFilesStartedAt(when); }, 0},
        {"groups", [&] { state.setDuplicateGroups({group}); }, 1},
        {"equal groups", [&] { state.setDuplicateGroups({group}); }, 1},
        {"apps", [&] { state.setInstalledApps({app}); }, 1},
        {"equal apps", [&] { state.setInstalledApps({app}); }, 0},
        {"equal progress", [&] { state.setDuplicateFilesProgress(std::nullopt); }, 1},
        {"task", [&] { state.setCurrentScanTask(task); }, 1},
        {"same task", [&] { state.setCurrentScanTask(task); }, 0},
        {"another task", [&] { state.setCurrentScanTask(std::make_shared<TaskHandle>()); }, 1},
        {"equal runs", [&] { state.setCategoryRuns({}); }, 1},
    };
    QSignalSpy *spies[] = {&scanning, &scanning, &started,  &started,  &groups,   &groups, &apps,
                           &apps,     &progress, &scanTask, &scanTask, &scanTask, &runs};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const qsizetype before = spies[i]->count();
        cases[i].write();
        EXPECT_EQ(spies[i]->count() - before, cases[i].expectedSignals) << cases[i].name;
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
    const std::optional<StorageOverview> current = StorageOverview::current();
    ASSERT_TRUE(current);
    EXPECT_LE(current->availableBytes, current->totalBytes);
}

} // namespace
} // namespace SorrelApp
