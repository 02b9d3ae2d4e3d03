#include "persistence/SQLiteQuarantineStore.h"
#include "persistence/tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace SorrelPersistence {
namespace {

using SorrelCore::QuarantineItem;
using SorrelCore::Timestamp;
using SorrelCore::Uuid;
using test::millisecondsAfterEpoch;
using test::TempFolder;
using test::TestDatabase;

constexpr std::int64_t jan2024 = 1704067200000;
constexpr std::int64_t thirtyDays = 2592000000;

QuarantineItem makeItem(std::int64_t quarantinedMs, const std::string &name = "cache.db")
{
    return QuarantineItem{
        .id = Uuid::generate(),
        .originalPath = "/home/u/Library/Caches/" + name,
        .quarantinedPath = "/home/u/.local/share/com.quillmere.Sorrel/Quarantine/X/" + name,
        .categoryID = "system-junk",
        .sizeBytes = 4096,
        .checksum = std::string(64, 'a'),
        .quarantinedAt = millisecondsAfterEpoch(quarantinedMs),
        .retentionExpiresAt = millisecondsAfterEpoch(quarantinedMs + thirtyDays),
    };
}

TEST(QuarantineStoreTest, ActiveItemsAreListedNewestFirst)
{
    TestDatabase db;
    SQLiteQuarantineStore store(db.database);
    EXPECT_TRUE(store.activeItems().empty());

    const auto middle = makeItem(jan2024 + 1000, "b");
    const auto oldest = makeItem(jan2024, "a");
    auto newest = makeItem(jan2024 + 2000, std::string("r\xC3\xA9sum\xC3\xA9\xFF.pdf"));
    for (const auto &item : {middle, oldest, newest})
        store.save(item);

    EXPECT_EQ(store.activeItems(), (std::vector<QuarantineItem>{newest, middle, oldest}));
    EXPECT_EQ(store.item(newest.id), newest);
    EXPECT_EQ(store.item(Uuid::generate()), std::nullopt);
}

TEST(QuarantineStoreTest, SaveAllStoresEveryItemOrNone)
{
    TestDatabase db;
    SQLiteQuarantineStore store(db.database);
    const auto first = makeItem(jan2024, "a");
    const auto second = makeItem(jan2024 + 1000, "b");
    store.saveAll({first, second});
    EXPECT_EQ(store.activeItems(), (std::vector<QuarantineItem>{second, first}));

    db.database->exec("CREATE TRIGGER refuse BEFORE INSERT ON quarantine_items "
                      "WHEN NEW.category_id = 'refused' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto refused = makeItem(jan2024 + 3000, "d");
    refused.categoryID = "refused";
    EXPECT_THROW(store.saveAll({makeItem(jan2024 + 2000, "c"), refused}), DatabaseError);
    EXPECT_EQ(store.activeItems(), (std::vector<QuarantineItem>{second, first}));
    store.saveAll({});
    EXPECT_EQ(store.activeItems().size(), 2u);
}

TEST(QuarantineStoreTest, AMarkedItemLeavesTheActiveListButStaysReadable)
{
    struct
    {
        const char *name;
        std::function<void(QuarantineStore &, const Uuid &, Timestamp)> mark;
        const char *markedColumn;
    } cases[] = {
        {"restored",
         [](QuarantineStore &s, const Uuid &id, Timestamp at) { s.markRestored(id, at); },
         "restored_at"},
        {"erased",
         [](QuarantineStore &s, const Uuid &id, Timestamp at) { s.markPermanentlyDeleted(id, at); },
         "permanently_deleted_at"},
    };
    for (const auto &c : cases) {
        TestDatabase db;
        SQLiteQuarantineStore store(db.database);
        const auto kept = makeItem(jan2024);
        const auto marked = makeItem(jan2024 + 1);
        store.save(kept);
        store.save(marked);

        c.mark(store, marked.id, millisecondsAfterEpoch(jan2024 + 5000));
        EXPECT_EQ(store.activeItems(), std::vector<QuarantineItem>{kept}) << c.name;
        EXPECT_EQ(store.item(marked.id), marked) << c.name;
        EXPECT_EQ(db.scalarText(std::string("SELECT ") + c.markedColumn +
                                " FROM quarantine_items WHERE id = '" + marked.id.toText() + "'"),
                  "2024-01-01T00:00:05.000Z")
            << c.name;

        // Saving the item again makes it active again, with the new values and no marks.
        auto again = marked;
        again.checksum = "second";
        store.save(again);
        EXPECT_EQ(store.item(marked.id), again) << c.name;
        EXPECT_EQ(store.activeItems(), (std::vector<QuarantineItem>{again, kept})) << c.name;
        EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM quarantine_items WHERE restored_at IS "
                                   "NOT NULL OR permanently_deleted_at IS NOT NULL"),
                  0)
            << c.name;
    }
}

TEST(QuarantineStoreTest, EachRestoreIsRecordedAndAnUnknownIdFails)
{
    TestDatabase db;
    SQLiteQuarantineStore store(db.database);
    const auto item = makeItem(jan2024);
    store.save(item);

    store.markRestored(item.id, millisecondsAfterEpoch(jan2024 + 1000));
    store.markRestored(item.id, millisecondsAfterEpoch(jan2024 + 2000));
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM restore_actions WHERE quarantine_item_id = '" +
                               item.id.toText() + "'"),
              2);
    EXPECT_EQ(db.scalarText("SELECT restored_at FROM quarantine_items"),
              "2024-01-01T00:00:02.000Z");

    try {
        store.markRestored(Uuid::generate(), millisecondsAfterEpoch(jan2024));
        FAIL() << "restoring an unknown id succeeded";
    } catch (const DatabaseError &error) {
        EXPECT_EQ(error.errorCase(), DatabaseError::Case::stepFailed);
        EXPECT_EQ(error.message(), "FOREIGN KEY constraint failed");
    }
    EXPECT_NO_THROW(store.markPermanentlyDeleted(Uuid::generate(), millisecondsAfterEpoch(0)));
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM quarantine_items WHERE "
                               "permanently_deleted_at IS NOT NULL"),
              0);
}

TEST(QuarantineStoreTest, ANewRecordNeverReplacesOneOfTheSameId)
{
    TestDatabase db;
    SQLiteQuarantineStore store(db.database);
    const auto restored = makeItem(jan2024, "restored");
    const auto active = makeItem(jan2024 + 1000, "active");
    store.save(restored);
    store.markRestored(restored.id, millisecondsAfterEpoch(jan2024 + 5000));
    store.save(active);
    for (const auto &existing : {restored, active}) {
        auto again = makeItem(jan2024 + 9000, "again");
        again.id = existing.id;
        try {
            store.saveNew(again);
            ADD_FAILURE() << "a record replaced: " << existing.originalPath;
        } catch (const DatabaseError &error) {
            EXPECT_EQ(error.errorCase(), DatabaseError::Case::stepFailed);
        }
        EXPECT_EQ(store.item(existing.id), existing);
    }
    EXPECT_EQ(db.scalarText("SELECT restored_at FROM quarantine_items WHERE id = '" +
                            restored.id.toText() + "'"),
              "2024-01-01T00:00:05.000Z");

    const auto fresh = makeItem(jan2024 + 2000, "fresh");
    store.saveNew(fresh);
    EXPECT_EQ(store.activeItems(), (std::vector<QuarantineItem>{fresh, active}));
}

TEST(QuarantineStoreTest, NullColumnsOfAnOlderTableReadWithTheirFallbacks)
{
    // A file whose table was created without NOT NULL keeps that form when opened.
    TempFolder folder;
    const auto file = folder.path() / "Sorrel.sqlite3";
    {
        Database first(file);
        first.exec("DROP TABLE restore_actions; DROP TABLE quarantine_items;"
                   "CREATE TABLE quarantine_items (id TEXT, original_path TEXT, quarantined_path "
                   "TEXT, category_id TEXT, size_bytes INTEGER, checksum TEXT, quarantined_at "
                   "TEXT, retention_expires_at TEXT, restored_at TEXT, permanently_deleted_at "
                   "TEXT);"
                   "INSERT INTO quarantine_items (id) VALUES (NULL);");
    }
    SQLiteQuarantineStore store(std::make_shared<Database>(file));
    const auto before = SorrelCore::now();
    const auto items = store.activeItems();
    const auto after = SorrelCore::now();
    ASSERT_EQ(items.size(), 1u);
    const auto &item = items[0];
    EXPECT_FALSE(item.id.isNil());
    EXPECT_EQ(item.originalPath, "/");
    EXPECT_EQ(item.quarantinedPath, "/");
    EXPECT_EQ(item.categoryID, "");
    EXPECT_EQ(item.sizeBytes, 0);
    EXPECT_EQ(item.checksum, "");
    for (const auto time : {item.quarantinedAt, item.retentionExpiresAt}) {
        EXPECT_GE(time, before);
        EXPECT_LE(time, after);
    }
}

} // namespace
} // namespace SorrelPersistence
