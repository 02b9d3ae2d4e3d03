#pragma once

#include "persistence/ScheduledTask.h"

#include <optional>
#include <vector>

namespace SorrelPersistence {

// The scheduler's standing tasks. Every operation may throw DatabaseError.
class ScheduledTaskStore
{
public:
    virtual ~ScheduledTaskStore() = default;

    // Inserts the task, or replaces every field of the stored task with the same id (absent
    // optionals clear the stored values).
    virtual void save(const ScheduledTask &task) = 0;
    // Every stored task, in no particular order.
    virtual std::vector<ScheduledTask> all() const = 0;
    // Deletes the task; an unknown id changes nothing and succeeds.
    virtual void remove(const SorrelCore::Uuid &id) = 0;
    // Stores both run times on the task (an absent next time clears it); an unknown id
    // changes nothing and succeeds.
    virtual void markRun(const SorrelCore::Uuid &id, SorrelCore::Timestamp lastRunAt,
                         std::optional<SorrelCore::Timestamp> nextRunAt) = 0;
};

} // namespace SorrelPersistence
