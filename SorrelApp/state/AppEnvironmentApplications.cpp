#include "SorrelApp/state/AppEnvironment.h"

namespace SorrelApp {

AppEnvironment::Prerequisite<SorrelCore::InstalledApp> AppEnvironment::installedAppsFirst() const
{
    return {.get = &AppEnvironment::installedApps,
            .set = &AppEnvironment::setInstalledApps,
            .load = [engine = appInventoryEngine()] { return engine->installedApps(); }};
}

void AppEnvironment::loadInstalledApps(std::function<void()> done, std::stop_token caller)
{
    using Apps = std::vector<SorrelCore::InstalledApp>;
    runLongOperation<Apps>(
        {.setBusy = &AppEnvironment::setIsLoadingInstalledApps,
         .setProgress = &AppEnvironment::setInstalledAppsProgress,
         .setStartedAt = &AppEnvironment::setInstalledAppsStartedAt},
        [engine = appInventoryEngine()](const SorrelCore::OperationProgressCallback &progress,
                                        std::stop_token stop) {
            return engine->installedApps(progress, stop);
        },
        [this](Apps apps) { setInstalledApps(std::move(apps)); }, [this] { setInstalledApps({}); },
        std::move(done), std::move(caller));
}

void AppEnvironment::findAppLeftovers(std::function<void()> done, std::stop_token caller)
{
    using Groups = std::vector<SorrelCore::AppLeftoverGroup>;
    runLongOperation<Groups, SorrelCore::InstalledApp>(
        {.setBusy = &AppEnvironment::setIsFindingAppLeftovers,
         .setProgress = &AppEnvironment::setAppLeftoversProgress,
         .setStartedAt = &AppEnvironment::setAppLeftoversStartedAt},
        installedAppsFirst(),
        [engine = appLeftoverEngine()](const std::vector<SorrelCore::InstalledApp> &apps,
                                       const SorrelCore::OperationProgressCallback &progress,
                                       std::stop_token stop) {
            return engine->leftovers(apps, progress, stop);
        },
        [this](Groups groups) { setAppLeftoverGroups(std::move(groups)); },
        [this] { setAppLeftoverGroups({}); }, std::move(done), std::move(caller));
}

void AppEnvironment::checkForAppUpdates(std::function<void()> done, std::stop_token caller)
{
    using Candidates = std::vector<SorrelCore::AppUpdateCandidate>;
    setLastAppUpdateCheckFailureReason(std::nullopt);
    runLongOperation<Candidates, SorrelCore::InstalledApp>(
        {.setBusy = &AppEnvironment::setIsCheckingForAppUpdates,
         .setProgress = &AppEnvironment::setAppUpdateCheckProgress,
         .setStartedAt = &AppEnvironment::setAppUpdateCheckStartedAt},
        installedAppsFirst(),
        [engine = appUpdateEngine()](const std::vector<SorrelCore::InstalledApp> &apps,
                                     const SorrelCore::OperationProgressCallback &progress,
                                     std::stop_token) {
            return engine->checkForUpdates(apps, progress);
        },
        [this](Candidates candidates) { setAppUpdateCandidates(std::move(candidates)); },
        // A failed check keeps the candidates of the last one that succeeded, and says it
        // failed, so that it never looks like a check that found nothing new.
        [this] { setLastAppUpdateCheckFailureReason(appUpdateCheckFailureText); }, std::move(done),
        std::move(caller));
}

} // namespace SorrelApp
