#pragma once

#include "persistence/QuarantineStore.h"
#include "persistence/SQLiteStore.h"

namespace SorrelPersistence {

// The quarantine records in the tables quarantine_items and restore_actions. Safe to call from
// any thread; each statement runs under the database's lock.
class SQLiteQuarantineStore final : public QuarantineStore, private SQLiteStore
{
public:
    using SQLiteStore::SQLiteStore;

    void save(const SorrelCore::QuarantineItem &item) override;
    // One transaction: every item saved, or (the error thrown) none.
    void saveAll(const std::vector<SorrelCore::QuarantineItem> &items) override;
    // Two statements, not one transaction: the mark is written first, then the restore
    // record; when the second fails the item stays marked restored and the error is thrown.
    void markRestored(const SorrelCore::Uuid &id, SorrelCore::Timestamp at) override;
    void markPermanentlyDeleted(const SorrelCore::Uuid &id, SorrelCore::Timestamp at) override;
    std::vector<SorrelCore::QuarantineItem> activeItems() const override;
    std::optional<SorrelCore::QuarantineItem> item(const SorrelCore::Uuid &id) const override;
    // One INSERT without REPLACE: an existing id breaks the key (stepFailed).
    void saveNew(const SorrelCore::QuarantineItem &item) override;
};

} // namespace SorrelPersistence
