#include "SorrelApp/shell/CompositionRoot.h"

#include "SorrelApp/cleanup/DefaultSafetyEngine.h"
#include "SorrelApp/cleanup/DeferredQuarantineEngine.h"
#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/state/ReportFile.h"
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
#include "platform/PrivateFile.h"
#include "platform/VolumeCapacity.h"
#include "reports/DefaultReportGenerator.h"
#include "scanning/DefaultCategories.h"
#include "scanning/DefaultScanEngine.h"
#include "security/DefaultMalwareScanner.h"
#include "security/DefaultPermissionAuditor.h"
#include "security/DefaultSecurityAuditor.h"
#include "security/DefaultStartupItemEngine.h"

#include <filesystem>
#include <system_error>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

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

// The SQLite store of that kind on the database, unless one was given.
template <typename SQLiteStore, typename Contract>
void openStore(std::shared_ptr<Contract> &store,
               const std::shared_ptr<SorrelPersistence::Database> &database)
{
    if (!store)
        store = std::make_shared<SQLiteStore>(database);
}

// Folders that an earlier run made with the default bits show the user's files to others;
// each is made private where it is made, and tightened here at start. A failure shows again,
// with its reason, when the folder is next used.
void tightenSorrelFolders()
{
    for (const std::filesystem::path &folder :
         {SorrelOrganisation::DefaultArchiveEngine::defaultArchiveDirectory(),
          reportsDirectory()}) {
        std::error_code error;
        if (std::filesystem::is_directory(std::filesystem::symlink_status(folder, error)))
            SorrelPlatform::createPrivateFolder(folder);
    }
}

// Writes to the audit log the removal of each of `removed`, what an archive or a restore ended
// in the middle left (removeUnfinishedArchives).
void logArchiveRemovals(const std::vector<std::filesystem::path> &removed,
                        SorrelPersistence::AuditLogStore &auditLog)
{
    for (const std::filesystem::path &path : removed) {
        try {
            auditLog.append({.id = SorrelCore::Uuid::generate(),
                             .occurredAt = SorrelCore::now(),
                             .eventType = "archiveRecovery",
                             .subjectID = std::nullopt,
                             .detail = FileSystemQuarantineEngine::auditDetail(
                                 nlohmann::json{{"removedPath", path.native()}})});
        } catch (...) {
            // The log is a record; the removal itself is done.
        }
    }
}

} // namespace

AppEnvironment::Dependencies
systemEngines(std::shared_ptr<const SorrelOrganisation::DefaultArchiveEngine> archiveEngine,
              const QLocale &locale)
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
    if (!archiveEngine)
        archiveEngine = std::make_shared<SorrelOrganisation::DefaultArchiveEngine>();

    return {
        .safetyEngine = std::make_shared<DefaultSafetyEngine>(),
        .malwareScanner = std::move(malwareScanner),
        .securityAuditor = std::move(securityAuditor),
        .permissionAuditor = std::move(permissionAuditor),
        .reportGenerator = std::make_shared<SorrelReports::DefaultReportGenerator>(
            numericDateTimeFormatter(locale)),
        .appInventoryEngine = std::move(appInventoryEngine),
        .appLeftoverEngine = std::move(appLeftoverEngine),
        .startupItemEngine = std::move(startupItemEngine),
        .fileOrganiserEngine = std::make_shared<SorrelOrganisation::DefaultFileOrganiserEngine>(),
        .archiveEngine = std::move(archiveEngine),
        .storageMapEngine = std::make_shared<SorrelOrganisation::DefaultStorageMapEngine>(),
    };
}

AppEnvironment::Dependencies withDefaults(AppEnvironment::Dependencies deps, const QLocale &locale,
                                          std::chrono::milliseconds databaseBusyTimeout)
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
            SorrelScanning::makeDefaultCategories({}, abbreviatedDateFormatter(locale)), excluded);
    if (!deps.duplicateEngine)
        deps.duplicateEngine = std::make_shared<SorrelDuplicates::DefaultDuplicateEngine>(
            excluded, SorrelDuplicates::oldestModifiedKeepRule);
    if (!deps.photoSimilarityEngine)
        deps.photoSimilarityEngine =
            std::make_shared<SorrelPhotos::DefaultPhotoSimilarityEngine>(excluded, 0.3f);
    if (!deps.appUpdateEngine)
        deps.appUpdateEngine = std::make_shared<SorrelApps::DefaultAppUpdateEngine>(
            catalogEndpoint(), SorrelApps::defaultCatalogFetch);

    // Opened by its first statement, on the thread that runs it, and by each one after until an
    // open succeeds (another connection held the file, its folder could not be made): the GUI
    // thread never waits for another program's lock, and nothing waits for a restart.
    const std::shared_ptr<SorrelPersistence::Database> database =
        SorrelPersistence::Database::openLater({}, databaseBusyTimeout);
    const bool ownQuarantineStore = !deps.quarantineStore;
    openStore<SorrelPersistence::SQLiteScanHistoryStore>(deps.scanHistoryStore, database);
    openStore<SorrelPersistence::SQLiteQuarantineStore>(deps.quarantineStore, database);
    openStore<SorrelPersistence::SQLiteAuditLogStore>(deps.auditLogStore, database);
    openStore<SorrelPersistence::SQLiteScheduledTaskStore>(deps.scheduledTaskStore, database);
    openStore<SorrelPersistence::SQLiteReportStore>(deps.reportStore, database);

    if (!deps.describedQuarantineItems) {
        // What the quarantine folder tells of itself, listed when its store cannot be read.
        deps.describedQuarantineItems = [] {
            return FileSystemQuarantineEngine::describedItems(
                FileSystemQuarantineEngine::defaultQuarantineRoot());
        };
    }
    if (!deps.quarantineEngine) {
        // Refusing (touching nothing) until the store can be reached and the quarantine folder
        // made; the file-system engine settles what an earlier run left when it is built.
        deps.quarantineEngine = std::make_shared<DeferredQuarantineEngine>(
            [database = ownQuarantineStore ? database : nullptr, store = deps.quarantineStore,
             auditLog =
                 deps.auditLogStore]() -> std::shared_ptr<const SorrelCore::QuarantineEngine> {
                if (database)
                    database->openIfNeeded();
                return std::make_shared<FileSystemQuarantineEngine>(store, auditLog);
            });
    }
    return deps;
}

std::unique_ptr<AppEnvironment> makeAppEnvironment(std::chrono::milliseconds databaseBusyTimeout)
{
    tightenSorrelFolders();
    const auto archiveEngine = std::make_shared<SorrelOrganisation::DefaultArchiveEngine>();
    auto environment = std::make_unique<AppEnvironment>(
        withDefaults(systemEngines(archiveEngine), QLocale::system(), databaseBusyTimeout));
    // Gone before any archive runs; only its record waits for the database.
    std::vector<std::filesystem::path> removedArchives = archiveEngine->removeUnfinishedArchives();
    // Everything at start that waits for the database runs on its thread, ahead of every read
    // queued after it: the window shows at once, whatever holds the file.
    environment->runOnDatabaseThread<std::monostate>(
        [quarantineEngine = environment->quarantineEngine(),
         auditLog = environment->auditLogStore(), removedArchives = std::move(removedArchives)] {
            if (const auto *deferred =
                    dynamic_cast<const DeferredQuarantineEngine *>(quarantineEngine.get()))
                deferred->prepare();
            logArchiveRemovals(removedArchives, *auditLog);
            return std::monostate{};
        },
        [](AppEnvironment::Outcome<std::monostate>) {});
    return environment;
}

} // namespace SorrelApp
