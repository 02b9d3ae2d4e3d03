#include "SorrelApp/state/AppEnvironment.h"

#include "SorrelApp/cleanup/DeferredQuarantineEngine.h"
#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"
#include "apps/CatalogEndpoint.h"
#include "apps/DefaultAppUpdateEngine.h"
#include "duplicates/DefaultDuplicateEngine.h"
#include "duplicates/OldestModifiedKeepRule.h"
#include "persistence/Database.h"
#include "persistence/SQLiteAuditLogStore.h"
#include "persistence/SQLiteQuarantineStore.h"
#include "persistence/SQLiteReportStore.h"
#include "persistence/SQLiteScanHistoryStore.h"
#include "persistence/SQLiteScheduledTaskStore.h"
#include "photos/DefaultPhotoSimilarityEngine.h"
#include "platform/VolumeCapacity.h"
#include "scanning/DefaultCategories.h"
#include "scanning/DefaultScanEngine.h"

#include <stdexcept>

#include <QCoreApplication>
#include <QMetaObject>
#include <QSettings>

namespace SorrelApp {

namespace {

template <typename Engine>
void require(const std::shared_ptr<const Engine> &engine, const char *name)
{
    if (!engine)
        throw std::invalid_argument(std::string("AppEnvironment needs a ") + name);
}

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

} // namespace

AppEnvironment::AppEnvironment(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    if (!m_deps.availableDiskSpaceProvider)
        m_deps.availableDiskSpaceProvider = SorrelPlatform::availableDiskSpaceOfHome;
    if (!m_deps.lowPowerModeProvider)
        m_deps.lowPowerModeProvider = SorrelPlatform::lowPowerModeEnabled;
    if (!m_deps.clock)
        m_deps.clock = SorrelCore::now;

    if (!m_deps.exclusionsStore)
        m_deps.exclusionsStore =
            std::make_shared<ExclusionsStore>(ExclusionsStore::standardDefaults());
    // The engines read the exclusions' snapshot at the start of each run, from their own
    // thread, so a change applies to the next run and no worker waits for the GUI thread.
    const SorrelCore::ExcludedPathsProvider excluded =
        m_deps.exclusionsStore->excludedPathsProvider();

    if (!m_deps.scanEngine)
        m_deps.scanEngine = std::make_shared<SorrelScanning::DefaultScanEngine>(
            SorrelScanning::makeDefaultCategories(), excluded);
    require(m_deps.safetyEngine, "safety engine");
    if (!m_deps.duplicateEngine)
        m_deps.duplicateEngine = std::make_shared<SorrelDuplicates::DefaultDuplicateEngine>(
            excluded, SorrelDuplicates::oldestModifiedKeepRule);
    if (!m_deps.photoSimilarityEngine)
        m_deps.photoSimilarityEngine =
            std::make_shared<SorrelPhotos::DefaultPhotoSimilarityEngine>(excluded, 0.3f);
    require(m_deps.malwareScanner, "malware scanner");
    require(m_deps.securityAuditor, "security auditor");
    require(m_deps.permissionAuditor, "permission auditor");
    require(m_deps.reportGenerator, "report generator");
    require(m_deps.appInventoryEngine, "application inventory engine");
    require(m_deps.appLeftoverEngine, "application leftover engine");
    if (!m_deps.appUpdateEngine)
        m_deps.appUpdateEngine = std::make_shared<SorrelApps::DefaultAppUpdateEngine>(
            catalogEndpoint(), SorrelApps::defaultCatalogFetch);
    require(m_deps.startupItemEngine, "startup item engine");
    require(m_deps.fileOrganiserEngine, "file organiser engine");
    require(m_deps.archiveEngine, "archive engine");
    require(m_deps.storageMapEngine, "storage map engine");

    // Opened now when it can be, else by the first statement after it can be (another
    // connection held it at start, its folder could not be made): nothing waits for a restart.
    const std::shared_ptr<SorrelPersistence::Database> database =
        SorrelPersistence::Database::openNowOrLater();
    const bool ownQuarantineStore = !m_deps.quarantineStore;
    openStore<SorrelPersistence::SQLiteScanHistoryStore>(m_deps.scanHistoryStore, database);
    openStore<SorrelPersistence::SQLiteQuarantineStore>(m_deps.quarantineStore, database);
    openStore<SorrelPersistence::SQLiteAuditLogStore>(m_deps.auditLogStore, database);
    openStore<SorrelPersistence::SQLiteScheduledTaskStore>(m_deps.scheduledTaskStore, database);
    openStore<SorrelPersistence::SQLiteReportStore>(m_deps.reportStore, database);

    if (!m_deps.quarantineEngine) {
        // Refusing (touching nothing) until the store can be reached and the quarantine folder
        // made; the file-system engine settles what an earlier run left when it is built.
        m_deps.quarantineEngine = std::make_shared<DeferredQuarantineEngine>(
            [database = ownQuarantineStore ? database : nullptr, store = m_deps.quarantineStore,
             auditLog =
                 m_deps.auditLogStore]() -> std::shared_ptr<const SorrelCore::QuarantineEngine> {
                if (database)
                    database->openIfNeeded();
                return std::make_shared<FileSystemQuarantineEngine>(store, auditLog);
            });
    }

    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &AppEnvironment::shutdown);
}

AppEnvironment::~AppEnvironment()
{
    shutdown();
}

void AppEnvironment::shutdown()
{
    if (m_thumbnailPool) {
        m_thumbnailPool->clear();
        m_thumbnailPool->waitForDone();
    }
    m_workers.shutdown();
}

void AppEnvironment::postToGui(std::function<void()> function)
{
    QMetaObject::invokeMethod(
        this,
        [guard = m_guard, function = std::move(function)] {
            if (guard)
                function();
        },
        Qt::QueuedConnection);
}

} // namespace SorrelApp
