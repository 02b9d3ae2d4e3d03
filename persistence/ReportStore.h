#pragma once

#include "persistence/ReportRecord.h"

#include <cstdint>
#include <vector>

namespace SorrelPersistence {

// The records of the report files written. Every operation may throw DatabaseError.
class ReportStore
{
public:
    virtual ~ReportStore() = default;

    // Stores the record. Fails when its id is already stored, or when it names a scan run
    // that is not in the scan history.
    virtual void save(const ReportRecord &record) = 0;
    // At most `limit` records, newest first; 0 gives none, a negative limit gives all.
    virtual std::vector<ReportRecord> recent(std::int64_t limit) const = 0;
};

} // namespace SorrelPersistence
