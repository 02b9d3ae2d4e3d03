#include "persistence/SQLiteScanHistoryStore.h"

#include <algorithm>
#include <optional>
#include <string>

namespace SorrelPersistence {

using SorrelCore::CleanupRiskLevel;
using SorrelCore::ScanItem;
using SorrelCore::ScanRun;
using SorrelCore::ScanRunStatus;

namespace {

const std::string insertRun =
    "INSERT OR REPLACE INTO scan_runs (id, started_at, finished_at, status, is_smart_scan)\n"
    "VALUES (?, ?, ?, ?, ?)";

// `completed` is 1 or 0 when the run records which categories it finished, else NULL.
const std::string insertCategory = "INSERT OR IGNORE INTO scan_categories (scan_run_id, "
                                   "category_id, completed) VALUES (?, ?, ?)";

// The item insert, for `rows` items at once. With one row it is the plain single-item
// statement; a save writes its items fifty to a statement, which makes a large run several
// times faster to write (each statement costs a statement journal of its own, because the
// replace may cascade). Rows of one statement are written in order, so a later item with the
// same id still replaces an earlier one.
std::string insertItems(std::size_t rows)
{
    std::string sql =
        "INSERT OR REPLACE INTO scan_items\n"
        "    (id, scan_run_id, path, display_name, size_bytes, category_id, risk_level,\n"
        "     reason, discovered_at, related_bundle_id, last_modified_at, last_opened_at)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    for (std::size_t row = 1; row < rows; ++row)
        sql += ",\n       (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    return sql;
}

constexpr std::size_t itemsPerStatement = 50;

const std::string selectRuns =
    "SELECT id, started_at, finished_at, status FROM scan_runs ORDER BY started_at DESC LIMIT ?";

// By rowid, so the ids come back in the order the run listed them.
const std::string selectCategories = "SELECT category_id, completed FROM scan_categories WHERE "
                                     "scan_run_id = ? ORDER BY rowid";

const std::string selectItems =
    "SELECT id, path, display_name, size_bytes, category_id, risk_level, reason,\n"
    "       discovered_at, related_bundle_id, last_modified_at, last_opened_at\n"
    "FROM scan_items WHERE scan_run_id = ?";

// A run row as read, with the id text kept as stored: the run's categories and items are
// found under that text even when it is not a valid UUID.
struct RunRow
{
    std::string idText;
    ScanRun run;
};

RunRow readScanRunRow(const DatabaseRow &row)
{
    RunRow result;
    result.idText = row.text(0);
    result.run.id = row.uuid(0);
    result.run.startedAt = row.time(1);
    result.run.finishedAt = row.optionalTime(2);
    result.run.status = row.enumeration(3, ScanRunStatus::failed);
    return result;
}

struct CategoryRow
{
    std::string categoryID;
    std::optional<bool> completed; // NULL: not recorded
};

CategoryRow readCategoryRow(const DatabaseRow &row)
{
    return {.categoryID = row.text(0),
            .completed = row.isNull(1) ? std::nullopt : std::optional(row.flag(1))};
}

// The run's category ids, and the finished ones when any row records it. A row without the
// record among rows with one (written by hand) counts as finished when the run completed.
void putCategories(ScanRun &run, const std::vector<CategoryRow> &rows)
{
    const bool recorded =
        std::ranges::any_of(rows, [](const CategoryRow &r) { return r.completed.has_value(); });
    if (recorded)
        run.completedCategoryIDs.emplace();
    for (const CategoryRow &row : rows) {
        run.categoryIDs.push_back(row.categoryID);
        if (recorded && row.completed.value_or(run.status == ScanRunStatus::completed))
            run.completedCategoryIDs->push_back(row.categoryID);
    }
}

ScanItem readScanItem(const DatabaseRow &row)
{
    return ScanItem{
        .id = row.uuid(0),
        .path = row.path(1),
        .displayName = row.text(2),
        .sizeBytes = row.integer(3),
        .categoryID = row.text(4),
        .riskLevel = row.enumeration(5, CleanupRiskLevel::review),
        .reason = row.text(6),
        .discoveredAt = row.time(7),
        .relatedBundleID = row.optionalText(8),
        .lastModifiedAt = row.optionalTime(9),
        .lastOpenedAt = row.optionalTime(10),
    };
}

// Only the texts made here are owned; the item's own strings are bound where they lie.
void appendItemBindings(std::vector<DatabaseValue> &bindings, const ScanItem &item,
                        const std::string &runID)
{
    bindings.push_back(DatabaseValue::uuid(item.id));
    bindings.push_back(DatabaseValue::borrowedText(runID));
    bindings.push_back(DatabaseValue::borrowedPath(item.path));
    bindings.push_back(DatabaseValue::borrowedText(item.displayName));
    bindings.push_back(DatabaseValue::integer(item.sizeBytes));
    bindings.push_back(DatabaseValue::borrowedText(item.categoryID));
    bindings.push_back(DatabaseValue::text(std::string(toText(item.riskLevel))));
    bindings.push_back(DatabaseValue::borrowedText(item.reason));
    bindings.push_back(DatabaseValue::time(item.discoveredAt));
    bindings.push_back(DatabaseValue::borrowedOptionalText(item.relatedBundleID));
    bindings.push_back(DatabaseValue::optionalTime(item.lastModifiedAt));
    bindings.push_back(DatabaseValue::optionalTime(item.lastOpenedAt));
}

// Writes the items in order, `itemsPerStatement` to a statement and the rest in one last.
void insertAll(Database &database, const std::vector<ScanItem> &items, const std::string &runID)
{
    std::vector<DatabaseValue> bindings;
    const auto insertChunks = [&](std::size_t from, std::size_t to, std::size_t chunk) {
        if (from >= to)
            return;
        auto statement = database.prepare(insertItems(chunk));
        for (std::size_t start = from; start < to; start += chunk) {
            bindings.clear();
            for (std::size_t i = start; i < start + chunk; ++i)
                appendItemBindings(bindings, items[i], runID);
            statement.execute(bindings);
        }
    };
    const std::size_t whole = items.size() - items.size() % itemsPerStatement;
    insertChunks(0, whole, itemsPerStatement);
    insertChunks(whole, items.size(), items.size() - whole);
}

} // namespace

void SQLiteScanHistoryStore::save(const ScanRun &run)
{
    const std::string runID = run.id.toText();
    m_database->inTransaction([&] {
        m_database->execute(insertRun, {
                                           DatabaseValue::text(runID),
                                           DatabaseValue::time(run.startedAt),
                                           DatabaseValue::optionalTime(run.finishedAt),
                                           DatabaseValue::text(std::string(toText(run.status))),
                                           DatabaseValue::flag(run.categoryIDs.size() > 1),
                                       });
        {
            auto statement = m_database->prepare(insertCategory);
            for (const auto &categoryID : run.categoryIDs) {
                const DatabaseValue completed =
                    run.completedCategoryIDs ? DatabaseValue::flag(run.hasCompleted(categoryID))
                                             : DatabaseValue::null();
                statement.execute(
                    {DatabaseValue::text(runID), DatabaseValue::text(categoryID), completed});
            }
        }
        insertAll(*m_database, run.items, runID);
    });
}

std::vector<ScanRun> SQLiteScanHistoryStore::recentRuns(std::int64_t limit) const
{
    auto rows = m_database->query(selectRuns, {DatabaseValue::integer(limit)}, readScanRunRow);
    std::vector<ScanRun> runs;
    runs.reserve(rows.size());
    for (auto &row : rows) {
        const std::vector<DatabaseValue> byRun{DatabaseValue::text(row.idText)};
        putCategories(row.run, m_database->query(selectCategories, byRun, readCategoryRow));
        row.run.items = m_database->query(selectItems, byRun, readScanItem);
        runs.push_back(std::move(row.run));
    }
    return runs;
}

} // namespace SorrelPersistence
