#pragma once

#include "persistence/ReportStore.h"
#include "persistence/SQLiteStore.h"

namespace SorrelPersistence {

// The report records in the table reports.
class SQLiteReportStore final : public ReportStore, private SQLiteStore
{
public:
    using SQLiteStore::SQLiteStore;

    void save(const ReportRecord &record) override;
    std::vector<ReportRecord> recent(std::int64_t limit) const override;
};

} // namespace SorrelPersistence
