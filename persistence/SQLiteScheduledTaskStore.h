#pragma once

#include "persistence/SQLiteStore.h"
#include "persistence/ScheduledTaskStore.h"

namespace SorrelPersistence {

// The scheduled tasks in the table scheduled_tasks.
class SQLiteScheduledTaskStore final : public ScheduledTaskStore, private SQLiteStore
{
public:
    using SQLiteStore::SQLiteStore;

    void save(const ScheduledTask &task) override;
    std::vector<ScheduledTask> all() const override;
    void remove(const SorrelCore::Uuid &id) override;
    void markRun(const SorrelCore::Uuid &id, SorrelCore::Timestamp lastRunAt,
                 std::optional<SorrelCore::Timestamp> nextRunAt) override;
};

} // namespace SorrelPersistence
