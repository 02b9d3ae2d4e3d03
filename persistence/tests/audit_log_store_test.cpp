/*
 * Checks that audit entries appended through the store read back newest first and cut to a limit,
 * and that an id can be stored once only, singly or in a batch. Every test opens its own
 * TestDatabase and hands its connection to the store, so the expected counts start from zero rows.
 * Results are read back through the store, and once by plain SQL to see what the column really
 * holds.
 */
#include "persistence/SQLiteAuditLogStore.h"
#include "persistence/tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace SorrelPersistence {
namespace {

using SorrelCore::Uuid;
using test::millisecondsAfterEpoch;
using test::TestDatabase;

// 2024-01-01T00:00:00Z in milliseconds since the epoch. The tests add whole seconds to it to fix
// the order of entries.
constexpr std::int64_t jan2024 = 1704067200000;

// The fields of an entry, for comparison (entries compare by identity only).
std::string describe(const AuditLogEntry &entry)
{
    return entry.id.toText() + "|" + SorrelCore::toIso8601(entry.occurredAt) + "|" +
           entry.eventType + "|" + entry.subjectID.value_or("<none>") + "|" + entry.detail;
}

TEST(AuditLogStoreTest, EntriesReadBackNewestFirstWithinTheLimit)
{
    TestDatabase db;
    SQLiteAuditLogStore store(db.database);
    const AuditLogEntry quarantine{
        .id = Uuid::generate(),
        .occurredAt = millisecondsAfterEpoch(jan2024),
        .eventType = "quarantine",
        .subjectID = Uuid::generate().toText(),
        .detail = R"({"originalPath":"\/home\/u\/a \"b\"","sizeBytes":12})",
    };
    const AuditLogEntry restore{
        .id = Uuid::generate(),
        .occurredAt = millisecondsAfterEpoch(jan2024 + 2000),
        .eventType = "restore",
        .subjectID = quarantine.subjectID,
        .detail = "{}",
    };
    const AuditLogEntry withoutSubject{
        .id = Uuid::generate(),
        .occurredAt = millisecondsAfterEpoch(jan2024 + 1000),
        .eventType = "permanentDelete",
        .subjectID = std::nullopt,
        .detail = "",
    };
    // Appended out of time order: the entry at +1000 ms goes in last. Reversing the insertion
    // order would therefore not give the expected result.
    for (const auto &entry : {quarantine, restore, withoutSubject})
        store.append(entry);
    // Read past the store: an absent subject must be stored as NULL, not as empty text.
    EXPECT_EQ(db.scalarText("SELECT subject_id FROM audit_log WHERE event_type = "
                            "'permanentDelete'"),
              std::nullopt);

    // Limit 0 gives nothing, 2 drops the oldest entry, and -1 reads everything, as a negative
    // LIMIT does in SQLite.
    struct
    {
        std::int64_t limit;
        std::vector<AuditLogEntry> expected;
    } cases[] = {
        {0, {}},
        {2, {restore, withoutSubject}},
        {-1, {restore, withoutSubject, quarantine}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> read, expected;
        for (const auto &entry : store.recent(c.limit))
            read.push_back(describe(entry));
        for (const auto &entry : c.expected)
            expected.push_back(describe(entry));
        EXPECT_EQ(read, expected) << "limit " << c.limit;
    }
}

TEST(AuditLogStoreTest, AnIdAlreadyStoredFails)
{
    TestDatabase db;
    SQLiteAuditLogStore store(db.database);
    AuditLogEntry entry{.id = Uuid::generate(),
                        .occurredAt = millisecondsAfterEpoch(jan2024),
                        .eventType = "quarantine",
                        .subjectID = std::nullopt,
                        .detail = "{}"};
    store.append(entry);
    // The id stays the same while the detail differs, so the key alone must refuse the entry.
    entry.detail = "again";
    try {
        store.append(entry);
        FAIL() << "a second entry with the same id was stored";
    } catch (const DatabaseError &error) {
        EXPECT_EQ(error.errorCase(), DatabaseError::Case::stepFailed);
        EXPECT_EQ(error.message(), "UNIQUE constraint failed: audit_log.id");
    }
    EXPECT_EQ(store.recent(-1).size(), 1u);
}

TEST(AuditLogStoreTest, AppendAllStoresEveryEntryOrNone)
{
    TestDatabase db;
    SQLiteAuditLogStore store(db.database);
    // Makes a new id at each call, so entries clash only where a test passes the same object
    // twice.
    const auto entry = [](std::int64_t at) {
        return AuditLogEntry{.id = Uuid::generate(),
                             .occurredAt = millisecondsAfterEpoch(at),
                             .eventType = "quarantine",
                             .subjectID = std::nullopt,
                             .detail = "{}"};
    };
    const AuditLogEntry first = entry(jan2024);
    store.appendAll({first, entry(jan2024 + 1000)});
    EXPECT_EQ(store.recent(-1).size(), 2u);
    // The second entry's id is taken: neither is stored.
    EXPECT_THROW(store.appendAll({entry(jan2024 + 2000), first}), DatabaseError);
    // Still 2: the new entry at +2000 ms stands before the clashing one and would make 3 if the
    // batch were not undone as a whole.
    EXPECT_EQ(store.recent(-1).size(), 2u);
}

} // namespace
} // namespace SorrelPersistence
