#pragma once

#include "persistence/AuditLogStore.h"
#include "persistence/SQLiteStore.h"

namespace SorrelPersistence {

// The audit log in the table audit_log. Safe to call from any thread.
class SQLiteAuditLogStore final : public AuditLogStore, private SQLiteStore
{
public:
    using SQLiteStore::SQLiteStore;

    void append(const AuditLogEntry &entry) override;
    // One transaction: every entry stored, or (the error thrown) none.
    void appendAll(const std::vector<AuditLogEntry> &entries) override;
    std::vector<AuditLogEntry> recent(std::int64_t limit) const override;
};

} // namespace SorrelPersistence
