#include "persistence/SQLiteScheduledTaskStore.h"

#include <string>

namespace SorrelPersistence {

namespace {

const std::string upsertTask =
    "INSERT INTO scheduled_tasks (id, kind, category_id, frequency, is_enabled, last_run_at, "
    "next_run_at)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "    kind = excluded.kind, category_id = excluded.category_id, frequency = "
    "excluded.frequency,\n"
    "    is_enabled = excluded.is_enabled, last_run_at = excluded.last_run_at, next_run_at = "
    "excluded.next_run_at";

const std::string selectAll = "SELECT id, kind, category_id, frequency, is_enabled, last_run_at, "
                              "next_run_at FROM scheduled_tasks";

const std::string deleteTask = "DELETE FROM scheduled_tasks WHERE id = ?";

const std::string markRunStatement =
    "UPDATE scheduled_tasks SET last_run_at = ?, next_run_at = ? WHERE id = ?";

ScheduledTask readScheduledTask(const DatabaseRow &row)
{
    return ScheduledTask{
        .id = row.uuid(0),
        .kind = row.enumeration(1, ScheduledTaskKind::scan),
        .categoryID = row.optionalText(2),
        .frequency = row.enumeration(3, ScheduledTaskFrequency::manual),
        .isEnabled = row.flag(4),
        .lastRunAt = row.optionalTime(5),
        .nextRunAt = row.optionalTime(6),
    };
}

} // namespace

void SQLiteScheduledTaskStore::save(const ScheduledTask &task)
{
    m_database->execute(upsertTask, {
                                        DatabaseValue::uuid(task.id),
                                        DatabaseValue::text(std::string(toText(task.kind))),
                                        DatabaseValue::optionalText(task.categoryID),
                                        DatabaseValue::text(std::string(toText(task.frequency))),
                                        DatabaseValue::flag(task.isEnabled),
                                        DatabaseValue::optionalTime(task.lastRunAt),
                                        DatabaseValue::optionalTime(task.nextRunAt),
                                    });
}

std::vector<ScheduledTask> SQLiteScheduledTaskStore::all() const
{
    return m_database->query(selectAll, {}, readScheduledTask);
}

void SQLiteScheduledTaskStore::remove(const SorrelCore::Uuid &id)
{
    m_database->execute(deleteTask, {DatabaseValue::uuid(id)});
}

void SQLiteScheduledTaskStore::markRun(const SorrelCore::Uuid &id, SorrelCore::Timestamp lastRunAt,
                                       std::optional<SorrelCore::Timestamp> nextRunAt)
{
    m_database->execute(markRunStatement, {
                                              DatabaseValue::time(lastRunAt),
                                              DatabaseValue::optionalTime(nextRunAt),
                                              DatabaseValue::uuid(id),
                                          });
}

} // namespace SorrelPersistence
