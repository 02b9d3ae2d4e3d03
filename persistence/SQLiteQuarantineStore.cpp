#include "persistence/SQLiteQuarantineStore.h"

#include <string>
#include <vector>

namespace SorrelPersistence {

using SorrelCore::QuarantineItem;
using SorrelCore::Timestamp;
using SorrelCore::Uuid;

namespace {

const std::string itemColumnsAndValues =
    " INTO quarantine_items\n"
    "    (id, original_path, quarantined_path, category_id, size_bytes, checksum,\n"
    "     quarantined_at, retention_expires_at, restored_at, permanently_deleted_at)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, NULL, NULL)";

const std::string insertItem = "INSERT OR REPLACE" + itemColumnsAndValues;

const std::string insertNewItem = "INSERT" + itemColumnsAndValues;

const std::string markRestoredStatement =
    "UPDATE quarantine_items SET restored_at = ? WHERE id = ?";

const std::string insertRestoreAction =
    "INSERT INTO restore_actions (id, quarantine_item_id, restored_at) VALUES (?, ?, ?)";

const std::string markDeletedStatement =
    "UPDATE quarantine_items SET permanently_deleted_at = ? WHERE id = ?";

const std::string selectActive =
    "SELECT id, original_path, quarantined_path, category_id, size_bytes, checksum,\n"
    "       quarantined_at, retention_expires_at\n"
    "FROM quarantine_items\n"
    "WHERE restored_at IS NULL AND permanently_deleted_at IS NULL\n"
    "ORDER BY quarantined_at DESC";

const std::string selectOne =
    "SELECT id, original_path, quarantined_path, category_id, size_bytes, checksum,\n"
    "       quarantined_at, retention_expires_at\n"
    "FROM quarantine_items WHERE id = ?";

QuarantineItem readQuarantineItem(const DatabaseRow &row)
{
    return QuarantineItem{
        .id = row.uuid(0),
        .originalPath = row.path(1),
        .quarantinedPath = row.path(2),
        .categoryID = row.text(3),
        .sizeBytes = row.integer(4),
        .checksum = row.text(5),
        .quarantinedAt = row.time(6),
        .retentionExpiresAt = row.time(7),
    };
}

// The bindings of an item's INSERT, in the order of its columns.
std::vector<DatabaseValue> itemBindings(const QuarantineItem &item)
{
    return {
        DatabaseValue::uuid(item.id),
        DatabaseValue::path(item.originalPath),
        DatabaseValue::path(item.quarantinedPath),
        DatabaseValue::text(item.categoryID),
        DatabaseValue::integer(item.sizeBytes),
        DatabaseValue::text(item.checksum),
        DatabaseValue::time(item.quarantinedAt),
        DatabaseValue::time(item.retentionExpiresAt),
    };
}

} // namespace

void SQLiteQuarantineStore::save(const QuarantineItem &item)
{
    m_database->execute(insertItem, itemBindings(item));
}

void SQLiteQuarantineStore::saveAll(const std::vector<QuarantineItem> &items)
{
    m_database->inTransaction([&] {
        auto statement = m_database->prepare(insertItem);
        for (const QuarantineItem &item : items)
            statement.execute(itemBindings(item));
    });
}

void SQLiteQuarantineStore::markRestored(const Uuid &id, Timestamp at)
{
    const auto time = DatabaseValue::time(at);
    m_database->execute(markRestoredStatement, {time, DatabaseValue::uuid(id)});
    m_database->execute(insertRestoreAction,
                        {DatabaseValue::uuid(Uuid::generate()), DatabaseValue::uuid(id), time});
}

void SQLiteQuarantineStore::markPermanentlyDeleted(const Uuid &id, Timestamp at)
{
    m_database->execute(markDeletedStatement, {DatabaseValue::time(at), DatabaseValue::uuid(id)});
}

std::vector<QuarantineItem> SQLiteQuarantineStore::activeItems() const
{
    return m_database->query(selectActive, {}, readQuarantineItem);
}

std::optional<QuarantineItem> SQLiteQuarantineStore::item(const Uuid &id) const
{
    auto items = m_database->query(selectOne, {DatabaseValue::uuid(id)}, readQuarantineItem);
    if (items.empty())
        return std::nullopt;
    return std::move(items.front());
}

void SQLiteQuarantineStore::saveNew(const QuarantineItem &item)
{
    m_database->execute(insertNewItem, itemBindings(item));
}

} // namespace SorrelPersistence
