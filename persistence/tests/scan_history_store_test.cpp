#include "persistence/SQLiteQuarantineStore.h"
#include "persistence/SQLiteScanHistoryStore.h"
#include "persistence/tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace SorrelPersistence {
namespace {

using SorrelCore::CleanupRiskLevel;
using SorrelCore::QuarantineItem;
using SorrelCore::ScanItem;
using SorrelCore::ScanRun;
using SorrelCore::ScanRunStatus;
using SorrelCore::Uuid;
using test::millisecondsAfterEpoch;
using test::TestDatabase;

constexpr std::int64_t jan2024 = 1704067200000;

ScanItem makeItem(int n, const std::string &name = {})
{
    return ScanItem{
        .id = Uuid::generate(),
        .path = "/home/u/Library/Caches/item-" + std::to_string(n),
        .displayName = name.empty() ? "item-" + std::to_string(n) : name,
        .sizeBytes = 1000 + n,
        .categoryID = "system-junk",
        .riskLevel = CleanupRiskLevel::safe,
        .reason = "Cache — 1 KB",
        .discoveredAt = millisecondsAfterEpoch(jan2024 + n),
        .relatedBundleID = std::nullopt,
        .lastModifiedAt = std::nullopt,
        .lastOpenedAt = std::nullopt,
    };
}

ScanRun makeRun(std::int64_t startMs, std::vector<std::string> categoryIDs, int itemCount)
{
    ScanRun run{
        .id = Uuid::generate(),
        .startedAt = millisecondsAfterEpoch(startMs),
        .finishedAt = millisecondsAfterEpoch(startMs + 5000),
        .status = ScanRunStatus::completed,
        .categoryIDs = std::move(categoryIDs),
        .items = {},
    };
    for (int n = 0; n < itemCount; ++n)
        run.items.push_back(makeItem(n));
    return run;
}

TEST(ScanHistoryStoreTest, ARunReadsBackExactlyAsSaved)
{
    TestDatabase db;
    SQLiteScanHistoryStore store(db.database);

    ScanRun run = makeRun(jan2024, {"trash", "downloads", "developer-junk"}, 0);
    run.items = {
        ScanItem{
            .id = Uuid::generate(),
            .path = std::string("/home/u/Downloads/r\xC3\xA9sum\xC3\xA9 \"final\".pdf"),
            .displayName = "résumé \"final\".pdf",
            .sizeBytes = INT64_MAX,
            .categoryID = "downloads",
            .riskLevel = CleanupRiskLevel::protected_,
            .reason = "Old download — 9 EB",
            .discoveredAt = millisecondsAfterEpoch(jan2024 + 1),
            .relatedBundleID = "com.example.App",
            .lastModifiedAt = millisecondsAfterEpoch(-86400000),
            .lastOpenedAt = millisecondsAfterEpoch(jan2024 - 1),
        },
        // A Linux file name need not be UTF-8: its bytes come back unchanged.
        ScanItem{
            .id = Uuid::generate(),
            .path = std::string("/home/u/.Trash/bad\xFF\xFEname"),
            .displayName = "",
            .sizeBytes = 0,
            .categoryID = "trash",
            .riskLevel = CleanupRiskLevel::neverAutoDelete,
            .reason = "",
            .discoveredAt = millisecondsAfterEpoch(jan2024 + 2),
            .relatedBundleID = std::nullopt,
            .lastModifiedAt = std::nullopt,
            .lastOpenedAt = std::nullopt,
        },
    };
    store.save(run);

    ScanRun running = makeRun(jan2024 + 60000, {"trash"}, 1);
    running.status = ScanRunStatus::running;
    running.finishedAt = std::nullopt;
    store.save(running);

    const auto runs = store.recentRuns(10);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], running);
    EXPECT_EQ(runs[1], run);
}

TEST(ScanHistoryStoreTest, EveryStatusAndRiskLevelIsStoredAsItsTextAndReadBack)
{
    TestDatabase db;
    SQLiteScanHistoryStore store(db.database);
    std::vector<ScanRun> saved; // latest start first
    std::int64_t start = jan2024;
    for (const auto status : SorrelCore::allScanRunStatuses) {
        ScanRun run =
            makeRun(start, {"trash"}, static_cast<int>(SorrelCore::allCleanupRiskLevels.size()));
        run.status = status;
        for (std::size_t n = 0; n < run.items.size(); ++n)
            run.items[n].riskLevel = SorrelCore::allCleanupRiskLevels[n];
        store.save(run);
        saved.insert(saved.begin(), run);
        start += 1000;
    }
    EXPECT_EQ(store.recentRuns(-1), saved);
}

TEST(ScanHistoryStoreTest, CategoriesAreStoredOnceAndReadInRunOrder)
{
    struct
    {
        const char *name;
        std::vector<std::string> saved;
        std::int64_t expectedSmartScan;
        std::vector<std::string> expectedRead;
    } cases[] = {
        {"no category", {}, 0, {}},
        {"one category", {"trash"}, 0, {"trash"}},
        {"six categories, not alphabetical",
         {"system-junk", "trash", "downloads", "large-old-files", "developer-junk",
          "privacy-traces"},
         1,
         {"system-junk", "trash", "downloads", "large-old-files", "developer-junk",
          "privacy-traces"}},
        {"a repeated id", {"trash", "downloads", "trash"}, 1, {"trash", "downloads"}},
    };
    for (const auto &c : cases) {
        TestDatabase db;
        SQLiteScanHistoryStore store(db.database);
        const ScanRun run = makeRun(jan2024, c.saved, 1);
        store.save(run);
        EXPECT_EQ(db.scalarInteger("SELECT is_smart_scan FROM scan_runs"), c.expectedSmartScan)
            << c.name;
        EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM scan_categories"),
                  static_cast<std::int64_t>(c.expectedRead.size()))
            << c.name;
        const auto runs = store.recentRuns(1);
        ASSERT_EQ(runs.size(), 1u) << c.name;
        EXPECT_EQ(runs[0].categoryIDs, c.expectedRead) << c.name;
    }
}

TEST(ScanHistoryStoreTest, TheCategoriesARunFinishedReadBackAsSaved)
{
    using Ids = std::vector<std::string>;
    const Ids six{"system-junk",     "trash-bin",      "downloads",
                  "large-old-files", "developer-junk", "privacy-traces"};
    struct Case
    {
        const char *name;
        ScanRunStatus status;
        std::optional<Ids> completed;
        Ids finished; // what hasCompleted answers yes for, after reading
    };
    const std::vector<Case> cases{
        {"cancelled after two",
         ScanRunStatus::cancelled,
         Ids{"system-junk", "trash-bin"},
         {"system-junk", "trash-bin"}},
        {"cancelled before the first", ScanRunStatus::cancelled, Ids{}, {}},
        {"completed", ScanRunStatus::completed, six, six},
        {"not recorded, completed", ScanRunStatus::completed, std::nullopt, six},
        {"not recorded, cancelled", ScanRunStatus::cancelled, std::nullopt, {}},
    };
    for (const auto &c : cases) {
        TestDatabase db;
        ScanRun run = makeRun(jan2024, six, 2);
        run.status = c.status;
        run.completedCategoryIDs = c.completed;
        SQLiteScanHistoryStore(db.database).save(run);

        // Read through a connection opened afresh, as after a restart.
        db.database.reset();
        const auto runs = SQLiteScanHistoryStore(std::make_shared<Database>(db.file)).recentRuns(1);
        ASSERT_EQ(runs.size(), 1u) << c.name;
        EXPECT_EQ(runs[0], run) << c.name;
        Ids finished;
        for (const auto &id : runs[0].categoryIDs) {
            if (runs[0].hasCompleted(id))
                finished.push_back(id);
        }
        EXPECT_EQ(finished, c.finished) << c.name;
    }
}

TEST(ScanHistoryStoreTest, RunsStoredBeforeCategoriesRecordedTheirEndStayReadable)
{
    TestDatabase db;
    // The scan_categories table as Sorrel made it before, with one completed and one cancelled
    // run in it.
    db.database->exec(
        "DROP TABLE scan_categories;"
        "CREATE TABLE scan_categories (scan_run_id TEXT NOT NULL REFERENCES scan_runs(id) ON "
        "DELETE CASCADE, category_id TEXT NOT NULL, PRIMARY KEY (scan_run_id, category_id));"
        "INSERT INTO scan_runs VALUES ('A0000000-0000-4000-8000-000000000001', "
        "'2024-01-01T00:00:00.000Z', '2024-01-01T00:00:05.000Z', 'completed', 1);"
        "INSERT INTO scan_runs VALUES ('A0000000-0000-4000-8000-000000000002', "
        "'2024-01-02T00:00:00.000Z', '2024-01-02T00:00:05.000Z', 'cancelled', 1);"
        "INSERT INTO scan_categories VALUES ('A0000000-0000-4000-8000-000000000001', "
        "'system-junk'), ('A0000000-0000-4000-8000-000000000001', 'trash-bin'), "
        "('A0000000-0000-4000-8000-000000000002', 'system-junk'), "
        "('A0000000-0000-4000-8000-000000000002', 'trash-bin');"
        "INSERT INTO scan_items VALUES ('B0000000-0000-4000-8000-000000000001', "
        "'A0000000-0000-4000-8000-000000000001', '/h/Library/Caches/a', 'a', 12, 'system-junk', "
        "'safe', 'r', '2024-01-01T00:00:01.000Z', NULL, NULL, NULL);");
    db.database.reset();

    // Opening it again upgrades the table, and again changes nothing more.
    for (int open = 0; open < 2; ++open) {
        auto database = std::make_shared<Database>(db.file);
        const auto runs = SQLiteScanHistoryStore(database).recentRuns(-1);
        ASSERT_EQ(runs.size(), 2u);
        const ScanRun &cancelled = runs[0];
        const ScanRun &completed = runs[1];
        EXPECT_EQ(cancelled.categoryIDs, (std::vector<std::string>{"system-junk", "trash-bin"}));
        EXPECT_EQ(cancelled.completedCategoryIDs, std::nullopt);
        EXPECT_FALSE(cancelled.hasCompleted("system-junk"));
        EXPECT_EQ(completed.categoryIDs, (std::vector<std::string>{"system-junk", "trash-bin"}));
        EXPECT_EQ(completed.completedCategoryIDs, std::nullopt);
        EXPECT_TRUE(completed.hasCompleted("system-junk"));
        EXPECT_TRUE(completed.hasCompleted("trash-bin"));
        ASSERT_EQ(completed.items.size(), 1u);
        EXPECT_EQ(completed.items[0].sizeBytes, 12);
    }

    // A run saved into the upgraded file keeps its record.
    auto database = std::make_shared<Database>(db.file);
    SQLiteScanHistoryStore store(database);
    ScanRun partial = makeRun(jan2024 + 86'400'000 * 2, {"system-junk", "trash-bin"}, 1);
    partial.status = ScanRunStatus::cancelled;
    partial.completedCategoryIDs = std::vector<std::string>{"system-junk"};
    store.save(partial);
    EXPECT_EQ(store.recentRuns(1).at(0), partial);
}

TEST(ScanHistoryStoreTest, SavingAgainReplacesTheRunAndMovesItems)
{
    TestDatabase db;
    SQLiteScanHistoryStore store(db.database);

    ScanRun first = makeRun(jan2024, {"trash", "downloads"}, 3);
    store.save(first);

    // The same run saved with fewer categories and items: the old rows go.
    ScanRun smaller = first;
    smaller.categoryIDs = {"downloads"};
    smaller.items.resize(1);
    store.save(smaller);

    // An item id saved under another run moves there; an id twice in one run keeps the later.
    ScanRun second = makeRun(jan2024 + 1000, {"trash"}, 0);
    ScanItem moved = smaller.items[0];
    moved.reason = "moved";
    ScanItem twice = makeItem(9);
    ScanItem twiceLater = twice;
    twiceLater.displayName = "later";
    second.items = {moved, twice, twiceLater};
    store.save(second);

    const auto runs = store.recentRuns(-1);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].id, second.id);
    EXPECT_EQ(runs[0].items, (std::vector<ScanItem>{moved, twiceLater}));
    EXPECT_EQ(runs[1].id, first.id);
    EXPECT_EQ(runs[1].categoryIDs, std::vector<std::string>{"downloads"});
    EXPECT_TRUE(runs[1].items.empty());
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM scan_items"), 2);
}

TEST(ScanHistoryStoreTest, RunsOfAnySizeKeepTheirItemOrder)
{
    // Items are written several to a statement; runs around those sizes must come back whole.
    for (const int count : {0, 1, 49, 50, 51, 149}) {
        TestDatabase db;
        SQLiteScanHistoryStore store(db.database);
        const ScanRun run = makeRun(jan2024, {"trash"}, count);
        store.save(run);
        EXPECT_EQ(store.recentRuns(1), std::vector<ScanRun>{run}) << count << " items";
    }

    // A repeated id keeps the later item, in the later item's place, whether the two share a
    // statement or not.
    TestDatabase db;
    SQLiteScanHistoryStore store(db.database);
    ScanRun run = makeRun(jan2024, {"trash"}, 120);
    run.items[4].id = run.items[3].id;
    run.items[110].id = run.items[5].id;
    store.save(run);
    ScanRun expected = run;
    expected.items.erase(expected.items.begin() + 5);
    expected.items.erase(expected.items.begin() + 3);
    EXPECT_EQ(store.recentRuns(1), std::vector<ScanRun>{expected});
}

TEST(ScanHistoryStoreTest, RecentRunsHonoursTheLimit)
{
    TestDatabase db;
    SQLiteScanHistoryStore store(db.database);
    // Saved out of order; read latest start first.
    for (const std::int64_t offset : {2000, 0, 3000, 1000})
        store.save(makeRun(jan2024 + offset, {"trash"}, 0));

    struct
    {
        std::int64_t limit;
        std::vector<std::int64_t> expectedOffsets;
    } cases[] = {
        {0, {}},
        {1, {3000}},
        {3, {3000, 2000, 1000}},
        {-1, {3000, 2000, 1000, 0}},
    };
    for (const auto &c : cases) {
        std::vector<std::int64_t> offsets;
        for (const auto &run : store.recentRuns(c.limit))
            offsets.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  run.startedAt - millisecondsAfterEpoch(jan2024))
                                  .count());
        EXPECT_EQ(offsets, c.expectedOffsets) << "limit " << c.limit;
    }
}

TEST(ScanHistoryStoreTest, BadStoredRowsReadWithTheirFallbacks)
{
    TestDatabase db;
    SQLiteScanHistoryStore store(db.database);
    auto writer = db.openRawWriter();
    writer->exec(
        "INSERT INTO scan_runs VALUES ('xyz', '2024-01-01T00:00:00Z', '2024-01-01T00:00:05Z', "
        "'finished', 0);"
        "INSERT INTO scan_categories (scan_run_id, category_id) VALUES ('xyz', 'trash');"
        "INSERT INTO scan_items VALUES ('not-a-uuid', 'xyz', '/t/a', 'a', 12, 'trash', 'bogus', "
        "'r', 'soon', 'com.example', 'later', '2024-01-01T00:00:00Z');");
    writer.reset();

    const auto before = SorrelCore::now();
    const auto runs = store.recentRuns(-1);
    const auto after = SorrelCore::now();
    ASSERT_EQ(runs.size(), 1u);
    const auto &run = runs[0];
    EXPECT_FALSE(run.id.isNil());
    EXPECT_GE(run.startedAt, before);
    EXPECT_LE(run.startedAt, after);
    EXPECT_EQ(run.finishedAt, std::nullopt);
    EXPECT_EQ(run.status, ScanRunStatus::failed);
    // The children stored under the bad id text are still found.
    EXPECT_EQ(run.categoryIDs, std::vector<std::string>{"trash"});
    ASSERT_EQ(run.items.size(), 1u);
    const auto &item = run.items[0];
    EXPECT_FALSE(item.id.isNil());
    EXPECT_EQ(item.riskLevel, CleanupRiskLevel::review);
    EXPECT_GE(item.discoveredAt, before);
    EXPECT_LE(item.discoveredAt, after);
    EXPECT_EQ(item.relatedBundleID, "com.example");
    EXPECT_EQ(item.lastModifiedAt, std::nullopt);
    EXPECT_EQ(item.lastOpenedAt, std::nullopt);
}

// Makes the insert of an item named "boom" fail.
constexpr const char *failingItemTrigger =
    "CREATE TRIGGER boom BEFORE INSERT ON scan_items "
    "WHEN NEW.display_name = 'boom' BEGIN SELECT RAISE(ABORT, 'boom'); END";

TEST(ScanHistoryStoreTest, AFailingSaveLeavesNoRowOfTheRun)
{
    struct
    {
        const char *name;
        const char *arm; // makes the save of a run broken by `breakRun` fail
        std::function<void(ScanRun &)> breakRun;
        const char *expectedMessage;
    } cases[] = {
        {"an item insert fails", failingItemTrigger,
         [](ScanRun &run) { run.items.back().displayName = "boom"; }, "boom"},
        // A deferred foreign key is checked at COMMIT: the commit itself fails.
        {"the commit fails",
         "CREATE TABLE parent (id TEXT PRIMARY KEY);"
         "CREATE TABLE pending (id TEXT REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
         "CREATE TRIGGER late AFTER INSERT ON scan_runs WHEN NEW.status = 'failed' "
         "BEGIN INSERT INTO pending VALUES ('nowhere'); END",
         [](ScanRun &run) { run.status = ScanRunStatus::failed; }, "FOREIGN KEY constraint failed"},
    };
    for (const auto &c : cases) {
        TestDatabase db;
        SQLiteScanHistoryStore store(db.database);
        const ScanRun earlier = makeRun(jan2024 - 1000, {"trash"}, 2);
        store.save(earlier);
        db.database->exec(c.arm);

        const ScanRun good = makeRun(jan2024, {"trash", "downloads"}, 2000);
        ScanRun failing = good;
        c.breakRun(failing);
        try {
            store.save(failing);
            ADD_FAILURE() << c.name << ": the save succeeded";
        } catch (const DatabaseError &error) {
            EXPECT_EQ(error.errorCase(), DatabaseError::Case::stepFailed) << c.name;
            EXPECT_EQ(error.message(), c.expectedMessage) << c.name;
        }

        EXPECT_EQ(store.recentRuns(-1), std::vector<ScanRun>{earlier}) << c.name;
        EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM scan_items"), 2) << c.name;
        EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM scan_categories"), 1) << c.name;
        // No transaction was left open: the next save commits.
        store.save(good);
        EXPECT_EQ(store.recentRuns(-1), (std::vector<ScanRun>{good, earlier})) << c.name;
    }
}

TEST(ScanHistoryStoreTest, AFailingBeginLeavesTheOpenTransactionAlone)
{
    TestDatabase db;
    SQLiteScanHistoryStore store(db.database);
    db.database->exec("BEGIN");
    db.database->execute("INSERT INTO settings VALUES ('k', 'v', 't')");

    try {
        store.save(makeRun(jan2024, {"trash"}, 1));
        FAIL() << "the save succeeded inside an open transaction";
    } catch (const DatabaseError &error) {
        EXPECT_EQ(error.errorCase(), DatabaseError::Case::stepFailed);
        EXPECT_EQ(error.message(), "cannot start a transaction within a transaction");
    }
    // The save did not roll back the transaction it found open: its row commits.
    EXPECT_NO_THROW(db.database->exec("COMMIT"));
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM settings"), 1);
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM scan_runs"), 0);
}

// Forces the last item of a run named "boom" to fail, so the whole save rolls back.
void armFailingItem(TestDatabase &db)
{
    db.database->exec(failingItemTrigger);
}

// Regression: a rollback of a scan save used to take with it the quarantine records that
// another thread wrote while the save's transaction was open.
TEST(ScanHistoryStoreTest, ARolledBackSaveKeepsOtherThreadsRecords)
{
    TestDatabase db;
    SQLiteScanHistoryStore history(db.database);
    SQLiteQuarantineStore quarantine(db.database);
    armFailingItem(db);

    ScanRun failing = makeRun(jan2024, {"trash"}, 2000);
    failing.items.back().displayName = "boom";

    constexpr int recordCount = 50;
    std::atomic<bool> started = false;
    std::atomic<int> saved = 0;
    std::thread quarantineThread([&] {
        started = true;
        started.notify_all();
        for (int n = 0; n < recordCount; ++n) {
            quarantine.save(QuarantineItem{
                .id = Uuid::generate(),
                .originalPath = "/home/u/f" + std::to_string(n),
                .quarantinedPath = "/q/" + std::to_string(n) + "/f",
                .categoryID = "trash",
                .sizeBytes = n,
                .checksum = "abc",
                .quarantinedAt = millisecondsAfterEpoch(jan2024 + n),
                .retentionExpiresAt = millisecondsAfterEpoch(jan2024 + n + 2592000000),
            });
            ++saved;
            saved.notify_all();
        }
    });
    started.wait(false);
    int failedSaves = 0;
    while (saved < recordCount) {
        const int savedBefore = saved.load();
        EXPECT_THROW(history.save(failing), DatabaseError);
        ++failedSaves;
        // The lock is not fair: let the other thread save once more before the next attempt.
        saved.wait(savedBefore);
    }
    quarantineThread.join();

    EXPECT_GT(failedSaves, 0);
    EXPECT_EQ(quarantine.activeItems().size(), static_cast<std::size_t>(recordCount));
    EXPECT_TRUE(history.recentRuns(-1).empty());
}

} // namespace
} // namespace SorrelPersistence
