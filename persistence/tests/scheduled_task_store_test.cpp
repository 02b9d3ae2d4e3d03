#include "persistence/SQLiteScheduledTaskStore.h"
#include "persistence/tests/support/TestDatabase.h"
#include "testing/EnumTextChecks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace SorrelPersistence {
namespace {

using SorrelCore::Uuid;
using test::millisecondsAfterEpoch;
using test::TestDatabase;

constexpr std::int64_t jan2024 = 1704067200000;

std::string text(const std::optional<SorrelCore::Timestamp> &time)
{
    return time ? SorrelCore::toIso8601(*time) : "<none>";
}

// The fields of a task, for comparison (tasks compare by identity only).
std::string describe(const ScheduledTask &task)
{
    return task.id.toText() + "|" + std::string(toText(task.kind)) + "|" +
           task.categoryID.value_or("<none>") + "|" + std::string(toText(task.frequency)) + "|" +
           (task.isEnabled ? "on" : "off") + "|" + text(task.lastRunAt) + "|" +
           text(task.nextRunAt);
}

std::vector<std::string> sorted(std::vector<std::string> texts)
{
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Every stored task described, in a fixed order (the store lists them in no particular order).
std::vector<std::string> describeAll(const ScheduledTaskStore &store)
{
    std::vector<std::string> all;
    for (const auto &task : store.all())
        all.push_back(describe(task));
    return sorted(all);
}

TEST(ScheduledTaskStoreTest, SaveInsertsThenReplacesEveryField)
{
    TestDatabase db;
    SQLiteScheduledTaskStore store(db.database);
    EXPECT_TRUE(store.all().empty());

    const ScheduledTask first{.id = Uuid::generate(),
                              .kind = ScheduledTaskKind::cleanup,
                              .categoryID = "trash",
                              .frequency = ScheduledTaskFrequency::onExternalDriveAttach,
                              .isEnabled = true,
                              .lastRunAt = millisecondsAfterEpoch(jan2024),
                              .nextRunAt = millisecondsAfterEpoch(jan2024 + 86400000)};
    const ScheduledTask other{.id = Uuid::generate(),
                              .kind = ScheduledTaskKind::report,
                              .categoryID = std::nullopt,
                              .frequency = ScheduledTaskFrequency::weekly,
                              .isEnabled = false,
                              .lastRunAt = std::nullopt,
                              .nextRunAt = std::nullopt};
    store.save(first);
    store.save(other);
    EXPECT_EQ(describeAll(store), sorted({describe(first), describe(other)}));

    // The same id again: one row, every column from the second save, absent values cleared.
    const ScheduledTask replaced{.id = first.id,
                                 .kind = ScheduledTaskKind::scan,
                                 .categoryID = std::nullopt,
                                 .frequency = ScheduledTaskFrequency::daily,
                                 .isEnabled = false,
                                 .lastRunAt = std::nullopt,
                                 .nextRunAt = std::nullopt};
    store.save(replaced);
    EXPECT_EQ(describeAll(store), sorted({describe(replaced), describe(other)}));
}

TEST(ScheduledTaskStoreTest, MarkRunAndRemoveChangeOnlyTheirTask)
{
    TestDatabase db;
    SQLiteScheduledTaskStore store(db.database);
    ScheduledTask task{.id = Uuid::generate(),
                       .kind = ScheduledTaskKind::scan,
                       .categoryID = "downloads",
                       .frequency = ScheduledTaskFrequency::daily,
                       .isEnabled = true,
                       .lastRunAt = std::nullopt,
                       .nextRunAt = millisecondsAfterEpoch(jan2024)};
    store.save(task);

    store.markRun(task.id, millisecondsAfterEpoch(jan2024 + 1),
                  millisecondsAfterEpoch(jan2024 + 2));
    task.lastRunAt = millisecondsAfterEpoch(jan2024 + 1);
    task.nextRunAt = millisecondsAfterEpoch(jan2024 + 2);
    EXPECT_EQ(describeAll(store), std::vector<std::string>{describe(task)});

    store.markRun(task.id, millisecondsAfterEpoch(jan2024 + 3), std::nullopt);
    task.lastRunAt = millisecondsAfterEpoch(jan2024 + 3);
    task.nextRunAt = std::nullopt;
    EXPECT_EQ(describeAll(store), std::vector<std::string>{describe(task)});

    // Unknown ids change nothing and succeed.
    EXPECT_NO_THROW(store.markRun(Uuid::generate(), millisecondsAfterEpoch(0), std::nullopt));
    EXPECT_NO_THROW(store.remove(Uuid::generate()));
    EXPECT_EQ(describeAll(store), std::vector<std::string>{describe(task)});

    store.remove(task.id);
    EXPECT_TRUE(store.all().empty());
}

TEST(ScheduledTaskStoreTest, BadStoredTextsReadWithTheirFallbacks)
{
    TestDatabase db;
    SQLiteScheduledTaskStore store(db.database);
    db.openRawWriter()->exec("INSERT INTO scheduled_tasks VALUES ('xyz', 'x', NULL, 'hourly', 7, "
                             "'2024-01-01T00:00:00Z', 'never')");
    const auto tasks = store.all();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_FALSE(tasks[0].id.isNil());
    EXPECT_EQ(tasks[0].kind, ScheduledTaskKind::scan);
    EXPECT_EQ(tasks[0].frequency, ScheduledTaskFrequency::manual);
    EXPECT_TRUE(tasks[0].isEnabled);
    EXPECT_EQ(tasks[0].lastRunAt, std::nullopt);
    EXPECT_EQ(tasks[0].nextRunAt, std::nullopt);
}

TEST(ScheduledTaskStoreTest, KindsAndFrequenciesRoundTripTheirTextExactly)
{
    const std::vector<std::string> refused{"Scan", "hourly", "", "onlogin"};
    SorrelTesting::expectTextValues(allScheduledTaskKinds, {"scan", "cleanup", "report"}, refused);
    SorrelTesting::expectTextValues(allScheduledTaskFrequencies,
                                    {"daily", "weekly", "monthly", "onLowDiskSpace", "onLogin",
                                     "onExternalDriveAttach", "beforeShutdown", "manual"},
                                    refused);
    // Each is accepted by the table under its text and reads back.
    TestDatabase db;
    SQLiteScheduledTaskStore store(db.database);
    std::vector<std::string> saved;
    for (std::size_t n = 0; n < allScheduledTaskFrequencies.size(); ++n) {
        const ScheduledTask task{.id = Uuid::generate(),
                                 .kind = allScheduledTaskKinds[n % allScheduledTaskKinds.size()],
                                 .categoryID = std::nullopt,
                                 .frequency = allScheduledTaskFrequencies[n],
                                 .isEnabled = true,
                                 .lastRunAt = std::nullopt,
                                 .nextRunAt = std::nullopt};
        store.save(task);
        saved.push_back(describe(task));
    }
    EXPECT_EQ(describeAll(store), sorted(saved));
}

} // namespace
} // namespace SorrelPersistence
