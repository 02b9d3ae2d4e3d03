/*
 * Lists and switches startup items, and runs the malware scan and the security and permission
 * audits. The listing, the scan and the audits are long operations: each captures its engine in
 * the work it passes to runLongOperation, together with the operation that holds its result. The
 * malware scan first needs the startup items, and both audits need the installed apps. Switching
 * an item is plain worker work that reloads the listing when it succeeds.
 */
#include "SorrelApp/state/AppEnvironment.h"

#include "platform/Paths.h"

namespace SorrelApp {

// Pairs the listing's own operation with the call that fills it; this load reports no progress.
AppEnvironment::Prerequisite<SorrelCore::StartupItem> AppEnvironment::startupItemsFirst()
{
    return {.list = &m_startupItemListing,
            .load = [engine = startupItemEngine()] { return engine->listItems(); }};
}

void AppEnvironment::loadStartupItems(std::function<void()> done, std::stop_token caller)
{
    // The engine gets no stop token, so a stop does not interrupt the listing itself.
    runLongOperation<StartupItems>(
        m_startupItemListing,
        [engine = startupItemEngine()](const SorrelCore::OperationProgressCallback &progress,
                                       std::stop_token) { return engine->listItems(progress); },
        OnFailure::clear, std::move(done), std::move(caller));
}

void AppEnvironment::setStartupItemEnabled(SorrelCore::StartupItem item, bool enabled,
                                           StartupItemDone done)
{
    // Switching runs the system's launch-control tool, which has its own time limit; it is not
    // a search, so nothing but its end stops it.
    runOnWorker<bool>(
        WorkerRegistry::WorkKind::fileMoving, {},
        [engine = startupItemEngine(), item = std::move(item), enabled](std::stop_token) {
            engine->setEnabled(item, enabled);
            // The value says nothing; a failure arrives as an exception in the outcome's error.
            return true;
        },
        [this, done = std::move(done)](Outcome<bool> outcome) {
            if (outcome.error) {
                std::optional<SorrelCore::StartupItemEngineError> error;
                // The stored exception can only be examined by rethrowing it. The engine's own
                // error is passed on unchanged; any other becomes launchctlFailed, so `done` has
                // one error type to handle.
                try {
                    std::rethrow_exception(outcome.error);
                } catch (const SorrelCore::StartupItemEngineError &engineError) {
                    error = engineError;
                } catch (const std::exception &other) {
                    error = SorrelCore::StartupItemEngineError::launchctlFailed(other.what());
                } catch (...) {
                    error = SorrelCore::StartupItemEngineError::launchctlFailed("unknown error");
                }
                if (done)
                    done(std::move(error));
                // The listing is not reloaded after a failure.
                return;
            }
            // `done` waits for the reload, so it finds the list already refreshed; the empty error
            // reports the switch, not the reload.
            loadStartupItems([done] {
                if (done)
                    done(std::nullopt);
            });
        });
}

void AppEnvironment::runMalwareScan(std::function<void()> done)
{
    const std::filesystem::path home = SorrelPlatform::homeDirectory();
    runLongOperation<MalwareFindings, SorrelCore::StartupItem>(
        m_malwareScan, startupItemsFirst(),
        [engine = malwareScanner(), locations = std::vector{home / "Downloads", home / "Desktop"}](
            const std::vector<SorrelCore::StartupItem> &items,
            const SorrelCore::OperationProgressCallback &progress, std::stop_token stop) {
            // No screen can stop the scan; only the application's shutdown does.
            const SorrelCore::SecurityScanContext context{
                .locations = locations, .isCancelled = [stop] { return stop.stop_requested(); }};
            // The engine stops early only by asking `isCancelled`, which reads the stop token at
            // each call.
            return engine->scan(context, items, progress);
        },
        OnFailure::clear, std::move(done));
}

void AppEnvironment::runSecurityAudit(std::function<void()> done, std::stop_token caller)
{
    // A stop from the caller does not reach the engine: an audit that has begun runs to its end.
    runLongOperation<SecurityFindings, SorrelCore::InstalledApp>(
        m_securityAudit, installedAppsFirst(),
        [engine = securityAuditor()](const std::vector<SorrelCore::InstalledApp> &apps,
                                     const SorrelCore::OperationProgressCallback &progress,
                                     std::stop_token) { return engine->audit(apps, progress); },
        OnFailure::clear, std::move(done), std::move(caller));
}

void AppEnvironment::runPermissionAudit(std::function<void()> done, std::stop_token caller)
{
    runLongOperation<PermissionReport, SorrelCore::InstalledApp>(
        m_permissionAudit, installedAppsFirst(),
        [engine = permissionAuditor()](const std::vector<SorrelCore::InstalledApp> &apps,
                                       const SorrelCore::OperationProgressCallback &progress,
                                       std::stop_token) -> PermissionReport {
            // The lambda's declared return type turns the engine's report into the type the
            // operation stores.
            return engine->audit(apps, progress);
        },
        OnFailure::keep, // a failed audit keeps the last report
        std::move(done), std::move(caller));
}

} // namespace SorrelApp
