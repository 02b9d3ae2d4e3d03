#include "SorrelApp/state/AppEnvironment.h"

#include "platform/Paths.h"

namespace SorrelApp {

AppEnvironment::Prerequisite<SorrelCore::StartupItem> AppEnvironment::startupItemsFirst() const
{
    return {.get = &AppEnvironment::startupItems,
            .set = &AppEnvironment::setStartupItems,
            .load = [engine = startupItemEngine()] { return engine->listItems(); }};
}

void AppEnvironment::loadStartupItems(std::function<void()> done, std::stop_token caller)
{
    using Items = std::vector<SorrelCore::StartupItem>;
    runLongOperation<Items>(
        {.setBusy = &AppEnvironment::setIsLoadingStartupItems,
         .setProgress = &AppEnvironment::setStartupItemsProgress,
         .setStartedAt = &AppEnvironment::setStartupItemsStartedAt},
        [engine = startupItemEngine()](const SorrelCore::OperationProgressCallback &progress,
                                       std::stop_token) { return engine->listItems(progress); },
        [this](Items items) { setStartupItems(std::move(items)); }, [this] { setStartupItems({}); },
        std::move(done), std::move(caller));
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
            return true;
        },
        [this, done = std::move(done)](Outcome<bool> outcome) {
            if (outcome.error) {
                std::optional<SorrelCore::StartupItemEngineError> error;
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
                return;
            }
            loadStartupItems([done] {
                if (done)
                    done(std::nullopt);
            });
        });
}

void AppEnvironment::runMalwareScan(std::function<void()> done)
{
    using Findings = std::vector<SorrelCore::MalwareFinding>;
    const std::filesystem::path home = SorrelPlatform::homeDirectory();
    runLongOperation<Findings, SorrelCore::StartupItem>(
        {.setBusy = &AppEnvironment::setIsScanningForMalware,
         .setProgress = &AppEnvironment::setMalwareScanProgress,
         .setStartedAt = &AppEnvironment::setMalwareScanStartedAt},
        startupItemsFirst(),
        [engine = malwareScanner(), locations = std::vector{home / "Downloads", home / "Desktop"}](
            const std::vector<SorrelCore::StartupItem> &items,
            const SorrelCore::OperationProgressCallback &progress, std::stop_token stop) {
            // No screen can stop the scan; only the application's shutdown does.
            const SorrelCore::SecurityScanContext context{
                .locations = locations, .isCancelled = [stop] { return stop.stop_requested(); }};
            return engine->scan(context, items, progress);
        },
        [this](Findings findings) { setMalwareFindings(std::move(findings)); },
        [this] { setMalwareFindings({}); }, std::move(done));
}

void AppEnvironment::runSecurityAudit(std::function<void()> done, std::stop_token caller)
{
    using Findings = std::vector<SorrelCore::SecurityFinding>;
    setLastSecurityAuditFailed(false);
    runLongOperation<Findings, SorrelCore::InstalledApp>(
        {.setBusy = &AppEnvironment::setIsRunningSecurityAudit,
         .setProgress = &AppEnvironment::setSecurityAuditProgress,
         .setStartedAt = &AppEnvironment::setSecurityAuditStartedAt},
        installedAppsFirst(),
        [engine = securityAuditor()](const std::vector<SorrelCore::InstalledApp> &apps,
                                     const SorrelCore::OperationProgressCallback &progress,
                                     std::stop_token) { return engine->audit(apps, progress); },
        [this](Findings findings) { setSecurityFindings(std::move(findings)); },
        [this] {
            setSecurityFindings({});
            setLastSecurityAuditFailed(true);
        },
        std::move(done), std::move(caller));
}

void AppEnvironment::runPermissionAudit(std::function<void()> done, std::stop_token caller)
{
    runLongOperation<SorrelCore::PermissionAuditReport, SorrelCore::InstalledApp>(
        {.setBusy = &AppEnvironment::setIsRunningPermissionAudit,
         .setProgress = &AppEnvironment::setPermissionAuditProgress,
         .setStartedAt = &AppEnvironment::setPermissionAuditStartedAt},
        installedAppsFirst(),
        [engine = permissionAuditor()](const std::vector<SorrelCore::InstalledApp> &apps,
                                       const SorrelCore::OperationProgressCallback &progress,
                                       std::stop_token) { return engine->audit(apps, progress); },
        [this](SorrelCore::PermissionAuditReport report) {
            setPermissionAuditReport(std::move(report));
        },
        {}, // a failed audit keeps the last report
        std::move(done), std::move(caller));
}

} // namespace SorrelApp
