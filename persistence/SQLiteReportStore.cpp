#include "persistence/SQLiteReportStore.h"

#include <string>

namespace SorrelPersistence {

using SorrelCore::ReportFormat;
using SorrelCore::ReportKind;

namespace {

const std::string insertRecord = "INSERT INTO reports (id, kind, format, generated_at, file_path, "
                                 "scan_run_id) VALUES (?, ?, ?, ?, ?, ?)";

const std::string selectRecent = "SELECT id, kind, format, generated_at, file_path, scan_run_id "
                                 "FROM reports ORDER BY generated_at DESC LIMIT ?";

ReportRecord readReportRecord(const DatabaseRow &row)
{
    return ReportRecord{
        .id = row.uuid(0),
        .kind = row.enumeration(1, ReportKind::scheduledMaintenance),
        .format = row.enumeration(2, ReportFormat::json),
        .generatedAt = row.time(3),
        .filePath = row.optionalText(4),
        // A run id that does not parse reads as none, not as a new UUID.
        .scanRunID = row.optionalUuid(5),
    };
}

} // namespace

void SQLiteReportStore::save(const ReportRecord &record)
{
    m_database->execute(insertRecord, {
                                          DatabaseValue::uuid(record.id),
                                          DatabaseValue::text(std::string(toText(record.kind))),
                                          DatabaseValue::text(std::string(toText(record.format))),
                                          DatabaseValue::time(record.generatedAt),
                                          DatabaseValue::optionalText(record.filePath),
                                          DatabaseValue::optionalUuid(record.scanRunID),
                                      });
}

std::vector<ReportRecord> SQLiteReportStore::recent(std::int64_t limit) const
{
    return m_database->query(selectRecent, {DatabaseValue::integer(limit)}, readReportRecord);
}

} // namespace SorrelPersistence
