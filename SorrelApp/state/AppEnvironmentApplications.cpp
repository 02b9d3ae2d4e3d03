/*
 * Loads the list of installed apps and runs the two searches that work from it, one for leftovers
 * and one for updates. Each method only describes its work to runLongOperation: the operation that
 * keeps the result, a lambda that calls the engine, and what happens to the old result on failure.
 * The leftover search and the update check also name the app list as a prerequisite, and their
 * lambdas receive it as the apps argument. The lambdas hold their engine by value and use nothing
 * else of this object.
 */
#include "SorrelApp/state/AppEnvironment.h"

namespace SorrelApp {

AppEnvironment::Prerequisite<SorrelCore::InstalledApp> AppEnvironment::installedAppsFirst()
{
    // The list pointer refers to a member, so the returned value must not outlive this object. The
    // load function fetches the apps without progress or a stop token.
    return {.list = &m_appInventory,
            .load = [engine = appInventoryEngine()] { return engine->installedApps(); }};
}

void AppEnvironment::loadInstalledApps(std::function<void()> done, std::stop_token caller)
{
    runLongOperation<InstalledApps>(
        m_appInventory,
        [engine = appInventoryEngine()](const SorrelCore::OperationProgressCallback &progress,
                                        std::stop_token stop) {
            return engine->installedApps(progress, stop);
        },
        OnFailure::clear, std::move(done), std::move(caller));
}

void AppEnvironment::findAppLeftovers(std::function<void()> done, std::stop_token caller)
{
    runLongOperation<LeftoverGroups, SorrelCore::InstalledApp>(
        m_appLeftoverSearch, installedAppsFirst(),
        [engine = appLeftoverEngine()](const std::vector<SorrelCore::InstalledApp> &apps,
                                       const SorrelCore::OperationProgressCallback &progress,
                                       std::stop_token stop) {
            return engine->leftovers(apps, progress, stop);
        },
        OnFailure::clear, std::move(done), std::move(caller));
}

void AppEnvironment::checkForAppUpdates(std::function<void()> done, std::stop_token caller)
{
    // The stop token is left unnamed because checkForUpdates takes only the apps and the progress
    // callback, so a stop request does not reach the engine's check.
    runLongOperation<UpdateCandidates, SorrelCore::InstalledApp>(
        m_appUpdateCheck, installedAppsFirst(),
        [engine = appUpdateEngine()](const std::vector<SorrelCore::InstalledApp> &apps,
                                     const SorrelCore::OperationProgressCallback &progress,
                                     std::stop_token) -> UpdateCandidates {
            return engine->checkForUpdates(apps, progress);
        },
        // A failed check keeps the candidates of the last one that succeeded, and says it
        // failed (lastAppUpdateCheckFailureReason), so that it never looks like a check that
        // found nothing new.
        OnFailure::keep, std::move(done), std::move(caller));
}

} // namespace SorrelApp
