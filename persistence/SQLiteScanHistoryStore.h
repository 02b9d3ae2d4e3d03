#pragma once

#include "persistence/SQLiteStore.h"
#include "persistence/ScanHistoryStore.h"

namespace SorrelPersistence {

// The scan history in the tables scan_runs, scan_categories and scan_items.
class SQLiteScanHistoryStore final : public ScanHistoryStore, private SQLiteStore
{
public:
    using SQLiteStore::SQLiteStore;

    // One transaction that holds the connection from BEGIN to COMMIT or ROLLBACK, so no
    // other thread's statement can become part of it (and be undone by its rollback).
    void save(const SorrelCore::ScanRun &run) override;
    std::vector<SorrelCore::ScanRun> recentRuns(std::int64_t limit) const override;
};

} // namespace SorrelPersistence
