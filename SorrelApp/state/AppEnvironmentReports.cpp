#include "SorrelApp/state/AppEnvironment.h"

#include "SorrelApp/state/ReportFile.h"
#include "persistence/DatabaseError.h"

namespace SorrelApp {

using SorrelCore::ReportFormat;
using SorrelCore::ReportKind;
using SorrelPersistence::ReportRecord;

namespace {

// How many records the reports list holds.
constexpr std::int64_t reportListLimit = 50;

// The rendering of a kind's report over copies of the state's data, to run on a worker; empty
// when the kind has no data.
std::function<std::string()>
reportRendering(ReportKind kind, ReportFormat format,
                std::shared_ptr<const SorrelCore::ReportGenerator> generator,
                const std::optional<SorrelCore::ScanRun> &run,
                const std::vector<SorrelCore::SecurityFinding> &security,
                const std::vector<SorrelCore::MalwareFinding> &malware,
                const std::optional<SorrelCore::PermissionAuditReport> &permissions)
{
    switch (kind) {
    case ReportKind::storage:
    case ReportKind::cleanup:
    case ReportKind::duplicate:
    case ReportKind::photoCleanup:
        if (!run)
            return {};
        return [generator, format, run = *run] { return generator->scanSummary(run, format); };
    case ReportKind::security:
    case ReportKind::vulnerability:
        return
            [generator, format, security] { return generator->securityReport(security, format); };
    case ReportKind::malwareScan:
        return [generator, format, malware] { return generator->malwareReport(malware, format); };
    case ReportKind::appUpdate:
        return {};
    case ReportKind::scheduledMaintenance:
        if (!run && security.empty() && malware.empty())
            return {};
        return [generator, format, run, security, malware] {
            return generator->scheduledMaintenance(run, security, malware, format);
        };
    case ReportKind::permissionAudit:
        if (!permissions)
            return {};
        return [generator, format, report = *permissions] {
            return generator->permissionAudit(report, format);
        };
    }
    return {};
}

bool namesAMissingRecord(const SorrelPersistence::DatabaseError &error)
{
    return error.message().find("FOREIGN KEY constraint failed") != std::string::npos;
}

// Saves the record and returns it as saved. A record whose scan run is not in the history
// (its save failed, or there is no history) is saved again without the run, so that a written
// report always shows in the list. Other failures are ignored.
ReportRecord saveReportRecord(SorrelPersistence::ReportStore &store, ReportRecord record,
                              const SorrelPersistence::BusyRetry &retry)
{
    try {
        SorrelPersistence::retryWhileBusy(retry, [&] { store.save(record); });
        return record;
    } catch (const SorrelPersistence::DatabaseError &error) {
        if (!record.scanRunID || !namesAMissingRecord(error))
            return record;
    } catch (...) {
        return record;
    }
    ReportRecord withoutRun = record;
    withoutRun.scanRunID.reset();
    try {
        store.save(withoutRun);
        return withoutRun;
    } catch (...) {
        return record;
    }
}

} // namespace

void AppEnvironment::generateReport(ReportKind kind, ReportFormat format, ReportDone done)
{
    // Generations may overlap: the busy state lasts until the last one ends.
    const LongOperationRun run = m_reportGeneration.begin(now());
    setLastReportFailureReason(std::nullopt);
    auto finish = [this, run, done = std::move(done)](std::optional<ReportRecord> record) {
        m_reportGeneration.end(run);
        if (done)
            done(std::move(record));
    };

    std::function<std::string()> render =
        reportRendering(kind, format, reportGenerator(), latestScanRun(), securityFindings(),
                        malwareFindings(), permissionAuditReport());
    if (!render) {
        finish(std::nullopt);
        return;
    }

    runOnWorker<ReportFileOutcome>(
        WorkerRegistry::WorkKind::fileMoving, {},
        [render = std::move(render), folder = reportsDirectory(), kind, format](std::stop_token) {
            return writeReportFile(folder, kind, format, render());
        },
        [this, kind, format, finish](Outcome<ReportFileOutcome> outcome) {
            if (!outcome.value || !outcome.value->file) {
                // A generator failure has no reason to show; a failed write has the system's.
                if (outcome.value)
                    setLastReportFailureReason(outcome.value->failureReason);
                finish(std::nullopt);
                return;
            }
            ReportRecord record{
                .id = SorrelCore::Uuid::generate(),
                .kind = kind,
                .format = format,
                .generatedAt = now(),
                .filePath = outcome.value->file->string(),
                // Read now, not at the start: a Smart Scan that ended meanwhile is the one named.
                .scanRunID = latestScanRun() ? std::optional(latestScanRun()->id) : std::nullopt,
            };
            if (!reportStore()) {
                reloadReports([finish, record] { finish(record); });
                return;
            }
            // On the database thread, after the scan-history writes queued before it, so the
            // run it names is already stored.
            runOnDatabaseThread<ReportRecord>(
                [store = reportStore(), record, retry = m_deps.databaseRetry] {
                    return saveReportRecord(*store, record, retry);
                },
                [this, finish, record](Outcome<ReportRecord> saved) {
                    reloadReports(
                        [finish, record = saved.value.value_or(record)] { finish(record); });
                });
        });
}

void AppEnvironment::reloadReports(std::function<void()> done)
{
    if (!reportStore()) {
        setReports({});
        if (done)
            done();
        return;
    }
    runOnDatabaseThread<std::vector<ReportRecord>>(
        [store = reportStore()] { return store->recent(reportListLimit); },
        [this, done = std::move(done)](Outcome<std::vector<ReportRecord>> outcome) {
            setReports(outcome.value ? std::move(*outcome.value) : std::vector<ReportRecord>{});
            if (done)
                done();
        });
}

} // namespace SorrelApp
