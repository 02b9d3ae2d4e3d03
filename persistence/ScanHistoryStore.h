#pragma once

#include "core/ScanRun.h"

#include <cstdint>
#include <vector>

namespace SorrelPersistence {

// Keeps every scan run with its categories and items, and reads the latest back whole.
// Every operation may throw DatabaseError.
class ScanHistoryStore
{
public:
    virtual ~ScanHistoryStore() = default;

    // Stores the run with its categories and items, replacing a run stored under the same id.
    // All or nothing: on failure no row of the run is left stored.
    virtual void save(const SorrelCore::ScanRun &run) = 0;

    // At most `limit` runs, latest start first, each with its category ids (in run order), the
    // ones it finished (absent for a run saved without that record, or before Sorrel kept it)
    // and items; 0 gives none, a negative limit gives every run.
    virtual std::vector<SorrelCore::ScanRun> recentRuns(std::int64_t limit) const = 0;
};

} // namespace SorrelPersistence
