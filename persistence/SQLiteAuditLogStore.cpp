#include "persistence/SQLiteAuditLogStore.h"

#include <string>

namespace SorrelPersistence {

namespace {

const std::string insertEntry = "INSERT INTO audit_log (id, occurred_at, event_type, subject_id, "
                                "detail) VALUES (?, ?, ?, ?, ?)";

const std::string selectRecent = "SELECT id, occurred_at, event_type, subject_id, detail FROM "
                                 "audit_log ORDER BY occurred_at DESC LIMIT ?";

AuditLogEntry readAuditLogEntry(const DatabaseRow &row)
{
    return AuditLogEntry{
        .id = row.uuid(0),
        .occurredAt = row.time(1),
        .eventType = row.text(2),
        .subjectID = row.optionalText(3),
        .detail = row.text(4),
    };
}

std::vector<DatabaseValue> bindingsOf(const AuditLogEntry &entry)
{
    return {
        DatabaseValue::uuid(entry.id),        DatabaseValue::time(entry.occurredAt),
        DatabaseValue::text(entry.eventType), DatabaseValue::optionalText(entry.subjectID),
        DatabaseValue::text(entry.detail),
    };
}

} // namespace

void SQLiteAuditLogStore::append(const AuditLogEntry &entry)
{
    m_database->execute(insertEntry, bindingsOf(entry));
}

void SQLiteAuditLogStore::appendAll(const std::vector<AuditLogEntry> &entries)
{
    m_database->inTransaction([&] {
        auto statement = m_database->prepare(insertEntry);
        for (const AuditLogEntry &entry : entries)
            statement.execute(bindingsOf(entry));
    });
}

std::vector<AuditLogEntry> SQLiteAuditLogStore::recent(std::int64_t limit) const
{
    return m_database->query(selectRecent, {DatabaseValue::integer(limit)}, readAuditLogEntry);
}

} // namespace SorrelPersistence
