#include "persistence/SQLiteReportStore.h"
#include "persistence/SQLiteScanHistoryStore.h"
#include "persistence/tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace SorrelPersistence {
namespace {

using SorrelCore::ReportFormat;
using SorrelCore::ReportKind;
using SorrelCore::Uuid;
using test::millisecondsAfterEpoch;
using test::TestDatabase;

constexpr std::int64_t jan2024 = 1704067200000;

// The fields of a record, for comparison (records compare by identity only).
std::string describe(const ReportRecord &record)
{
    return record.id.toText() + "|" + std::string(toText(record.kind)) + "|" +
           std::string(toText(record.format)) + "|" + SorrelCore::toIso8601(record.generatedAt) +
           "|" + record.filePath.value_or("<none>") + "|" +
           (record.scanRunID ? record.scanRunID->toText() : "<none>");
}

std::string describe(const std::vector<ReportRecord> &records)
{
    std::string text;
    for (const auto &record : records)
        text += describe(record) + "\n";
    return text;
}

TEST(ReportStoreTest, RecordsReadBackNewestFirstWithinTheLimit)
{
    TestDatabase db;
    SQLiteReportStore store(db.database);
    SQLiteScanHistoryStore history(db.database);
    const SorrelCore::ScanRun run{.id = Uuid::generate(),
                                  .startedAt = millisecondsAfterEpoch(jan2024),
                                  .finishedAt = std::nullopt,
                                  .status = SorrelCore::ScanRunStatus::completed,
                                  .categoryIDs = {},
                                  .items = {}};
    history.save(run);

    std::vector<ReportRecord> saved;
    for (int n = 0; n < 60; ++n) {
        saved.push_back(ReportRecord{
            .id = Uuid::generate(),
            .kind = n % 2 ? ReportKind::permissionAudit : ReportKind::cleanup,
            .format = n % 3 ? ReportFormat::markdown : ReportFormat::pdf,
            // Saved out of time order: generated times run backwards every other record.
            .generatedAt = millisecondsAfterEpoch(jan2024 + (n % 2 ? n : 100 - n) * 1000),
            .filePath =
                n % 4 ? std::optional<std::string>("/r/cleanup-" + std::to_string(n) + ".markdown")
                      : std::nullopt,
            .scanRunID = n % 5 ? std::optional<Uuid>(run.id) : std::nullopt,
        });
        store.save(saved.back());
    }
    std::vector<ReportRecord> newestFirst = saved;
    std::sort(newestFirst.begin(), newestFirst.end(),
              [](const auto &a, const auto &b) { return a.generatedAt > b.generatedAt; });

    struct
    {
        std::int64_t limit;
        std::size_t expectedCount;
    } cases[] = {{0, 0}, {50, 50}, {-1, 60}};
    for (const auto &c : cases) {
        const std::vector<ReportRecord> expected(newestFirst.begin(),
                                                 newestFirst.begin() + c.expectedCount);
        EXPECT_EQ(describe(store.recent(c.limit)), describe(expected)) << "limit " << c.limit;
    }
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM reports WHERE file_path IS NULL AND "
                               "scan_run_id IS NULL"),
              3);
}

TEST(ReportStoreTest, EveryKindAndFormatIsStoredAsItsTextAndReadBack)
{
    TestDatabase db;
    SQLiteReportStore store(db.database);
    std::vector<ReportRecord> saved; // newest first
    const int lastKind = static_cast<int>(ReportKind::permissionAudit);
    const int lastFormat = static_cast<int>(ReportFormat::json);
    for (int k = 0; k <= lastKind; ++k) {
        for (int f = 0; f <= lastFormat; ++f) {
            const ReportRecord record{.id = Uuid::generate(),
                                      .kind = static_cast<ReportKind>(k),
                                      .format = static_cast<ReportFormat>(f),
                                      .generatedAt = millisecondsAfterEpoch(jan2024 - k * 10 - f),
                                      .filePath = std::nullopt,
                                      .scanRunID = std::nullopt};
            store.save(record);
            saved.push_back(record);
        }
    }
    EXPECT_EQ(describe(store.recent(-1)), describe(saved));
}

TEST(ReportStoreTest, AnUnknownRunOrAStoredIdFails)
{
    TestDatabase db;
    SQLiteReportStore store(db.database);
    const ReportRecord record{.id = Uuid::generate(),
                              .kind = ReportKind::security,
                              .format = ReportFormat::html,
                              .generatedAt = millisecondsAfterEpoch(jan2024),
                              .filePath = std::nullopt,
                              .scanRunID = std::nullopt};
    store.save(record);
    ReportRecord unknownRun = record;
    unknownRun.id = Uuid::generate();
    unknownRun.scanRunID = Uuid::generate();

    struct
    {
        const char *name;
        ReportRecord record;
        const char *expectedMessage;
    } cases[] = {
        {"unknown run", unknownRun, "FOREIGN KEY constraint failed"},
        {"stored id", record, "UNIQUE constraint failed: reports.id"},
    };
    for (const auto &c : cases) {
        try {
            store.save(c.record);
            ADD_FAILURE() << c.name << ": saved";
        } catch (const DatabaseError &error) {
            EXPECT_EQ(error.errorCase(), DatabaseError::Case::stepFailed) << c.name;
            EXPECT_EQ(error.message(), c.expectedMessage) << c.name;
        }
    }
    EXPECT_EQ(store.recent(-1).size(), 1u);
}

TEST(ReportStoreTest, BadStoredTextsReadWithTheirFallbacks)
{
    TestDatabase db;
    SQLiteReportStore store(db.database);
    db.openRawWriter()->exec("INSERT INTO reports VALUES ('R1', 'bogus', 'txt', "
                             "'2024-01-01T00:00:00.000Z', '/r/x.txt', 'xyz');"
                             "INSERT INTO reports VALUES ('R2', 'Cleanup', 'PDF', "
                             "'2023-01-01T00:00:00.000Z', NULL, NULL);");
    const auto records = store.recent(-1);
    ASSERT_EQ(records.size(), 2u);
    for (const auto &record : records) {
        EXPECT_EQ(record.kind, ReportKind::scheduledMaintenance);
        EXPECT_EQ(record.format, ReportFormat::json);
        // A run id that does not parse reads as none, not as a new UUID.
        EXPECT_EQ(record.scanRunID, std::nullopt);
        EXPECT_FALSE(record.id.isNil());
    }
    EXPECT_EQ(records[0].filePath, "/r/x.txt");
}

} // namespace
} // namespace SorrelPersistence
