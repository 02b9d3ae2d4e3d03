#include "SorrelApp/shell/CompositionRoot.h"

#include "SorrelApp/cleanup/DefaultSafetyEngine.h"
#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"
#include "SorrelApp/cleanup/UnavailableQuarantineEngine.h"
#include "apps/CatalogEndpoint.h"
#include "apps/DefaultAppInventoryEngine.h"
#include "apps/DefaultAppLeftoverEngine.h"
#include "apps/DefaultAppUpdateEngine.h"
#include "duplicates/DefaultDuplicateEngine.h"
#include "duplicates/OldestModifiedKeepRule.h"
#include "organisation/DefaultArchiveEngine.h"
#include "organisation/DefaultFileOrganiserEngine.h"
#include "organisation/DefaultStorageMapEngine.h"
#include "persistence/Database.h"
#include "persistence/SQLiteAuditLogStore.h"
#include "persistence/SQLiteQuarantineStore.h"
#include "persistence/SQLiteReportStore.h"
#include "persistence/SQLiteScanHistoryStore.h"
#include "persistence/SQLiteScheduledTaskStore.h"
#include "photos/DefaultPhotoSimilarityEngine.h"
#include "platform/VolumeCapacity.h"
#include "reports/DefaultReportGenerator.h"
#include "scanning/DefaultCategories.h"
#include "scanning/DefaultScanEngine.h"
#include "security/DefaultMalwareScanner.h"
#include "security/DefaultPermissionAuditor.h"
#include "security/DefaultSecurityAuditor.h"
#include "security/DefaultStartupItemEngine.h"

#include <QSettings>

namespace SorrelApp {

namespace {

// The catalogue's host: the environment's, else the preferences', else the maker's own; a
// host that does not make an HTTPS URL falls back to the maker's.
std::string catalogEndpoint()
{
    std::optional<std::string> host = SorrelApps::catalogHostFromEnvironment();
    if (!host) {
        const QString stored =
            ExclusionsStore::standardDefaults()
                ->value(QString::fromUtf8(SorrelApps::catalogHostSettingsKey.data(),
                                          SorrelApps::catalogHostSettingsKey.size()))
                .toString();
        if (!stored.isEmpty())
            host = stored.toStdString();
    }
    if (host) {
        if (std::optional<std::string> endpoint = SorrelApps::catalogEndpoint(*host))
            return *endpoint;
    }
    return *SorrelApps::catalogEndpoint(SorrelApps::defaultCatalogHost);
}

// The SQLite store of that kind on the database, unless one was given or there is no database.
template <typename SQLiteStore, typename Contract>
void openStore(std::shared_ptr<Contract> &store,
               const std::shared_ptr<SorrelPersistence::Database> &database)
{
    if (!store && database)
        store = std::make_shared<SQLiteStore>(database);
}

} // namespace

AppEnvironment::Dependencies systemEngines()
{
    using SorrelSecurity::DefaultSecurityAuditor;
    using SorrelSecurity::DefaultStartupItemEngine;

    auto malwareScanner = std::make_shared<SorrelSecurity::DefaultMalwareScanner>();
    // The system's own tools and malware-definition bundle: on macOS the standard ones, here
    // their stand-ins and no bundle, so that these checks raise nothing on a system without them.
    auto securityAuditor = std::make_shared<DefaultSecurityAuditor>(
        std::nullopt, DefaultSecurityAuditor::systemCommandRunner(),
        DefaultSecurityAuditor::systemSoftwareUpdateRunner(),
        DefaultSecurityAuditor::systemXProtectBundlePath());
    auto permissionAuditor = std::make_shared<SorrelSecurity::DefaultPermissionAuditor>(
        std::nullopt, "/Library/Application Support/com.apple.TCC/TCC.db");
    auto appInventoryEngine =
        std::make_shared<SorrelApps::DefaultAppInventoryEngine>(std::nullopt, true);
    auto appLeftoverEngine = std::make_shared<SorrelApps::DefaultAppLeftoverEngine>();
    auto startupItemEngine = std::make_shared<DefaultStartupItemEngine>(
        std::nullopt, "/Library/LaunchAgents", "/Library/LaunchDaemons",
        DefaultStartupItemEngine::launchctlLoadedLabels, DefaultStartupItemEngine::runLaunchctl);
    auto archiveEngine = std::make_shared<SorrelOrganisation::DefaultArchiveEngine>();

    return {
        .safetyEngine = std::make_shared<DefaultSafetyEngine>(),
        .malwareScanner = std::move(malwareScanner),
        .securityAuditor = std::move(securityAuditor),
        .permissionAuditor = std::move(permissionAuditor),
        .reportGenerator = std::make_shared<SorrelReports::DefaultReportGenerator>(),
        .appInventoryEngine = std::move(appInventoryEngine),
        .appLeftoverEngine = std::move(appLeftoverEngine),
        .startupItemEngine = std::move(startupItemEngine),
        .fileOrganiserEngine = std::make_shared<SorrelOrganisation::DefaultFileOrganiserEngine>(),
        .archiveEngine = std::move(archiveEngine),
        .storageMapEngine = std::make_shared<SorrelOrganisation::DefaultStorageMapEngine>(),
    };
}

AppEnvironment::Dependencies withDefaults(AppEnvironment::Dependencies deps)
{
    if (!deps.availableDiskSpaceProvider)
        deps.availableDiskSpaceProvider = SorrelPlatform::availableDiskSpaceOfHome;
    if (!deps.lowPowerModeProvider)
        deps.lowPowerModeProvider = SorrelPlatform::lowPowerModeEnabled;
    if (!deps.clock)
        deps.clock = SorrelCore::now;

    if (!deps.exclusionsStore)
        deps.exclusionsStore =
            std::make_shared<ExclusionsStore>(ExclusionsStore::standardDefaults());
    // The engines read the exclusions' snapshot at the start of each run, from their own
    // thread, so a change applies to the next run and no worker waits for the GUI thread.
    const SorrelCore::ExcludedPathsProvider excluded =
        deps.exclusionsStore->excludedPathsProvider();

    if (!deps.scanEngine)
        deps.scanEngine = std::make_shared<SorrelScanning::DefaultScanEngine>(
            SorrelScanning::makeDefaultCategories(), excluded);
    if (!deps.duplicateEngine)
        deps.duplicateEngine = std::make_shared<SorrelDuplicates::DefaultDuplicateEngine>(
            excluded, SorrelDuplicates::oldestModifiedKeepRule);
    if (!deps.photoSimilarityEngine)
        deps.photoSimilarityEngine =
            std::make_shared<SorrelPhotos::DefaultPhotoSimilarityEngine>(excluded, 0.3f);
    if (!deps.appUpdateEngine)
        deps.appUpdateEngine = std::make_shared<SorrelApps::DefaultAppUpdateEngine>(
            catalogEndpoint(), SorrelApps::defaultCatalogFetch);

    std::shared_ptr<SorrelPersistence::Database> database;
    if (!deps.scanHistoryStore || !deps.quarantineStore || !deps.auditLogStore ||
        !deps.scheduledTaskStore || !deps.reportStore) {
        try {
            database = SorrelPersistence::Database::openDefault();
        } catch (...) {
            // Without a database the stores are absent and quarantining is refused; nothing is
            // shown.
        }
    }
    openStore<SorrelPersistence::SQLiteScanHistoryStore>(deps.scanHistoryStore, database);
    openStore<SorrelPersistence::SQLiteQuarantineStore>(deps.quarantineStore, database);
    openStore<SorrelPersistence::SQLiteAuditLogStore>(deps.auditLogStore, database);
    openStore<SorrelPersistence::SQLiteScheduledTaskStore>(deps.scheduledTaskStore, database);
    openStore<SorrelPersistence::SQLiteReportStore>(deps.reportStore, database);

    if (!deps.quarantineEngine && deps.quarantineStore) {
        try {
            deps.quarantineEngine = std::make_shared<FileSystemQuarantineEngine>(
                deps.quarantineStore, deps.auditLogStore);
        } catch (...) {
            // The quarantine folder cannot be made: the unavailable engine below.
        }
    }
    if (!deps.quarantineEngine)
        deps.quarantineEngine = std::make_shared<UnavailableQuarantineEngine>();
    return deps;
}

std::unique_ptr<AppEnvironment> makeAppEnvironment()
{
    return std::make_unique<AppEnvironment>(withDefaults(systemEngines()));
}

} // namespace SorrelApp
