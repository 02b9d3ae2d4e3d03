#include "SorrelApp/state/AppEnvironment.h"

#include "SorrelApp/cleanup/FailureReason.h"

namespace SorrelApp {

namespace {

// What a scan's worker hands back: the run for the state and a copy for the history, both made
// off the GUI thread.
struct FinishedScan
{
    SorrelCore::ScanRun run;
    std::optional<SorrelCore::ScanRun> forHistory;
};

} // namespace

void AppEnvironment::runSmartScan(std::function<void()> done)
{
    performScan(
        {},
        [engine = scanEngine()](const SorrelCore::ScanProgressCallback &progress,
                                std::stop_token stop) { return engine->scan(progress, stop); },
        [this](SorrelCore::ScanRun run) { setLatestScanRun(std::move(run)); }, std::move(done));
}

void AppEnvironment::scanCategory(const std::string &categoryID, std::function<void()> done)
{
    performScan(
        categoryID,
        [engine = scanEngine(), categoryID](const SorrelCore::ScanProgressCallback &progress,
                                            std::stop_token stop) {
            return engine->scan(categoryID, progress, stop);
        },
        [this, categoryID](SorrelCore::ScanRun run) {
            std::map<std::string, SorrelCore::ScanRun> runs = std::exchange(m_categoryRuns, {});
            runs[categoryID] = std::move(run);
            setCategoryRuns(std::move(runs));
        },
        std::move(done));
}

void AppEnvironment::performScan(const std::string &scope, ScanOperation operation,
                                 ScanCompletion completion, std::function<void()> done)
{
    if (m_scanSaveFailures.contains(scope)) {
        std::map<std::string, std::string> failures = m_scanSaveFailures;
        failures.erase(scope);
        setScanSaveFailures(std::move(failures));
    }
    // Runs of the same scope replace each other; the Smart Scan and each category are apart.
    const LongOperationRun run = m_scanning.begin(now(), scope);
    auto task = std::make_shared<TaskHandle>();
    setCurrentScanTask(task);

    auto relay = ProgressCoalescer<SorrelCore::ScanProgress>::create(
        &m_scanning, [this, run](const SorrelCore::ScanProgress &progress) {
            m_scanning.report(run, progress);
        });
    const bool keepsHistory = scanHistoryStore() != nullptr;

    auto finish = [this, run, done] {
        m_scanning.end(run);
        if (done)
            done();
    };

    runOnWorker<FinishedScan>(
        WorkerRegistry::WorkKind::cancellable, task->stop.get_token(),
        [operation = std::move(operation), progress = relay->callback(),
         keepsHistory](std::stop_token stop) {
            FinishedScan finished{.run = operation(progress, stop), .forHistory = std::nullopt};
            if (keepsHistory)
                finished.forHistory = finished.run;
            return finished;
        },
        [this, run, scope, relay, completion = std::move(completion),
         finish = std::move(finish)](Outcome<FinishedScan> outcome) {
            relay->close();
            if (!outcome.value) {
                finish(); // a failed scan stores and records nothing
                return;
            }
            // When a newer scan of the same scope has begun, its run is the one to show; this
            // one is only recorded.
            m_scanning.complete(
                run, false, [&](std::monostate &) { completion(std::move(outcome.value->run)); });
            if (!outcome.value->forHistory) {
                finish();
                return;
            }
            // A large run takes a while to write: on the database thread, in order with the
            // other writes; the busy state lasts until it is recorded, or known not to be.
            runOnDatabaseThread<bool>(
                [store = scanHistoryStore(), retry = m_deps.databaseRetry,
                 finished = std::move(*outcome.value->forHistory)] {
                    SorrelPersistence::retryWhileBusy(retry, [&] { store->save(finished); });
                    return true;
                },
                [this, run, scope, finish](Outcome<bool> saved) {
                    if (saved.error && m_scanning.isNewest(run)) {
                        // The run stays on screen; its screen says it was not kept.
                        std::map<std::string, std::string> failures = m_scanSaveFailures;
                        failures[scope] = failureReason(saved.error);
                        setScanSaveFailures(std::move(failures));
                    }
                    finish();
                });
        });
}

void AppEnvironment::cancelScan()
{
    if (currentScanTask())
        currentScanTask()->stop.request_stop();
}

void AppEnvironment::finishScan()
{
    m_scanning.setBusy(false);
    m_scanning.setProgress(std::nullopt);
    m_scanning.setStartedAt(std::nullopt);
}

} // namespace SorrelApp
