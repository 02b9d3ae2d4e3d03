#pragma once

// AppEnvironment's operations are defined one group per source file beside this header:
//   AppEnvironment.cpp              construction, defaults, providers, worker plumbing
//   AppEnvironmentScans.cpp         Smart Scan and category scans
//   AppEnvironmentQuarantine.cpp    the quarantine step, its routes, restore and erase
//   AppEnvironmentFileFinding.cpp   duplicate files and photos
//   AppEnvironmentApplications.cpp  inventory, leftovers, updates, uninstall helpers
//   AppEnvironmentSecurity.cpp      startup items, malware, security and permission audits
//   AppEnvironmentOrganisation.cpp  organiser, archive and storage map
//   AppEnvironmentReports.cpp       report generation and report files
//   AppEnvironmentScheduler.cpp     the scheduler
// Each group declares its operations in its own section of the class below.

#include "SorrelApp/cleanup/ExclusionsStore.h"
#include "SorrelApp/state/ProgressCoalescer.h"
#include "SorrelApp/state/WorkerRegistry.h"
#include "core/AppInventoryEngine.h"
#include "core/AppLeftoverEngine.h"
#include "core/AppLeftoverGroup.h"
#include "core/AppUpdateCandidate.h"
#include "core/AppUpdateEngine.h"
#include "core/ArchiveCandidate.h"
#include "core/ArchiveEngine.h"
#include "core/ArchiveEntry.h"
#include "core/DuplicateEngine.h"
#include "core/DuplicateGroup.h"
#include "core/FileOrganiserEngine.h"
#include "core/InstalledApp.h"
#include "core/MalwareFinding.h"
#include "core/MalwareScanner.h"
#include "core/OrganisationPlan.h"
#include "core/OrganisationResult.h"
#include "core/OrganisationRuleKind.h"
#include "core/PermissionAuditReport.h"
#include "core/PermissionAuditor.h"
#include "core/PhotoSimilarityEngine.h"
#include "core/PhotoSimilarityGroup.h"
#include "core/Progress.h"
#include "core/QuarantineEngine.h"
#include "core/QuarantineItem.h"
#include "core/QuarantineResult.h"
#include "core/ReportFormat.h"
#include "core/ReportGenerator.h"
#include "core/ReportKind.h"
#include "core/SafetyEngine.h"
#include "core/ScanEngine.h"
#include "core/ScanRun.h"
#include "core/SecurityAuditor.h"
#include "core/SecurityFinding.h"
#include "core/StartupItem.h"
#include "core/StartupItemEngine.h"
#include "core/StartupItemEngineError.h"
#include "core/StorageBreakdownEntry.h"
#include "core/StorageMapEngine.h"
#include "core/Timestamp.h"
#include "persistence/AuditLogStore.h"
#include "persistence/BusyRetry.h"
#include "persistence/QuarantineStore.h"
#include "persistence/ReportRecord.h"
#include "persistence/ReportStore.h"
#include "persistence/ScanHistoryStore.h"
#include "persistence/ScheduledTask.h"
#include "persistence/ScheduledTaskStore.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

namespace SorrelApp {

class SuspendAwareTimer;

// The failure text of an update check that failed (lastAppUpdateCheckFailureReason).
inline constexpr const char *appUpdateCheckFailureText = "The update check could not be completed.";

// A cancellable task started by the state object: the running scan, the scheduler's loop.
// Compared by identity.
struct TaskHandle
{
    std::stop_source stop;
};

// The one state object of the application. Lives on the GUI thread: its properties are read
// and written there only, and every operation starts there and calls its `done` callback
// there, after its busy flags are cleared. Engine work runs on the worker threads of one
// registry; results come back by queued calls guarded by a QPointer, progress is coalesced,
// and no GUI-thread code ever waits for a worker (except shutdown, which waits for the steps
// that move files).
class AppEnvironment final : public QObject
{
    Q_OBJECT

public:
    using AvailableDiskSpaceProvider = std::function<std::optional<std::int64_t>()>;
    using LowPowerModeProvider = std::function<bool()>;
    using Clock = std::function<SorrelCore::Timestamp()>;

    // What the state object is built from. Every member may be left null or empty; a missing
    // one is built as the constructor says, except for the engines marked "required".
    struct Dependencies
    {
        std::shared_ptr<const SorrelCore::ScanEngine> scanEngine{};
        std::shared_ptr<const SorrelCore::SafetyEngine> safetyEngine{}; // required
        std::shared_ptr<const SorrelCore::QuarantineEngine> quarantineEngine{};
        std::shared_ptr<const SorrelCore::DuplicateEngine> duplicateEngine{};
        std::shared_ptr<const SorrelCore::PhotoSimilarityEngine> photoSimilarityEngine{};
        std::shared_ptr<const SorrelCore::MalwareScanner> malwareScanner{};         // required
        std::shared_ptr<const SorrelCore::SecurityAuditor> securityAuditor{};       // required
        std::shared_ptr<const SorrelCore::PermissionAuditor> permissionAuditor{};   // required
        std::shared_ptr<const SorrelCore::ReportGenerator> reportGenerator{};       // required
        std::shared_ptr<const SorrelCore::AppInventoryEngine> appInventoryEngine{}; // required
        std::shared_ptr<const SorrelCore::AppLeftoverEngine> appLeftoverEngine{};   // required
        std::shared_ptr<const SorrelCore::AppUpdateEngine> appUpdateEngine{};
        std::shared_ptr<const SorrelCore::StartupItemEngine> startupItemEngine{};     // required
        std::shared_ptr<const SorrelCore::FileOrganiserEngine> fileOrganiserEngine{}; // required
        std::shared_ptr<const SorrelCore::ArchiveEngine> archiveEngine{};             // required
        std::shared_ptr<const SorrelCore::StorageMapEngine> storageMapEngine{};       // required
        std::shared_ptr<ExclusionsStore> exclusionsStore{};
        std::shared_ptr<SorrelPersistence::ScanHistoryStore> scanHistoryStore{};
        std::shared_ptr<SorrelPersistence::QuarantineStore> quarantineStore{};
        std::shared_ptr<SorrelPersistence::AuditLogStore> auditLogStore{};
        std::shared_ptr<SorrelPersistence::ScheduledTaskStore> scheduledTaskStore{};
        std::shared_ptr<SorrelPersistence::ReportStore> reportStore{};
        AvailableDiskSpaceProvider availableDiskSpaceProvider{};
        // How the database thread's writes are tried again while another connection holds the
        // file (the defaults unless given).
        SorrelPersistence::BusyRetry databaseRetry{};
        LowPowerModeProvider lowPowerModeProvider{};
        Clock clock{}; // the current time of the operations; the system clock when empty
    };

    // Builds the state object, in this order: the providers (free space of the home volume,
    // Low Power Mode: always off here); the exclusions store (one on the standard preferences);
    // the scan engine (the six default categories), the duplicate engine (oldest copy kept) and
    // the photo engine (threshold 0.3), all three reading the exclusions store's thread-safe
    // snapshot; the update engine (the maker's catalogue over HTTPS); then the default
    // database, opened now or, when it cannot be, by the first statement after it can be;
    // each store not given is the SQLite store on that database (whose operations fail while
    // it cannot be opened); the quarantine engine is the file-system engine on the quarantine
    // store and audit log (its folder created), built once the database is open and the
    // folder made, the unavailable engine answering until then.
    // Loads nothing. Throws std::invalid_argument when a required engine is missing.
    explicit AppEnvironment(Dependencies dependencies, QObject *parent = nullptr);
    // Calls shutdown().
    ~AppEnvironment() override;

    // Stops every cancellable step (scans and searches), waits for the steps that move files
    // and for the queued database writes, and joins every worker thread. Called when the
    // application is about to quit and by the destructor. Results that arrive afterwards are
    // applied as usual while the object lives.
    void shutdown();

    // Fixed references, set by the constructor and never changed, never null (a store whose
    // database cannot be opened yet fails its operations).
    const std::shared_ptr<const SorrelCore::ScanEngine> &scanEngine() const
    {
        return m_deps.scanEngine;
    }
    const std::shared_ptr<const SorrelCore::SafetyEngine> &safetyEngine() const
    {
        return m_deps.safetyEngine;
    }
    const std::shared_ptr<const SorrelCore::QuarantineEngine> &quarantineEngine() const
    {
        return m_deps.quarantineEngine;
    }
    const std::shared_ptr<const SorrelCore::DuplicateEngine> &duplicateEngine() const
    {
        return m_deps.duplicateEngine;
    }
    const std::shared_ptr<const SorrelCore::PhotoSimilarityEngine> &photoSimilarityEngine() const
    {
        return m_deps.photoSimilarityEngine;
    }
    const std::shared_ptr<const SorrelCore::MalwareScanner> &malwareScanner() const
    {
        return m_deps.malwareScanner;
    }
    const std::shared_ptr<const SorrelCore::SecurityAuditor> &securityAuditor() const
    {
        return m_deps.securityAuditor;
    }
    const std::shared_ptr<const SorrelCore::PermissionAuditor> &permissionAuditor() const
    {
        return m_deps.permissionAuditor;
    }
    const std::shared_ptr<const SorrelCore::ReportGenerator> &reportGenerator() const
    {
        return m_deps.reportGenerator;
    }
    const std::shared_ptr<const SorrelCore::AppInventoryEngine> &appInventoryEngine() const
    {
        return m_deps.appInventoryEngine;
    }
    const std::shared_ptr<const SorrelCore::AppLeftoverEngine> &appLeftoverEngine() const
    {
        return m_deps.appLeftoverEngine;
    }
    const std::shared_ptr<const SorrelCore::AppUpdateEngine> &appUpdateEngine() const
    {
        return m_deps.appUpdateEngine;
    }
    const std::shared_ptr<const SorrelCore::StartupItemEngine> &startupItemEngine() const
    {
        return m_deps.startupItemEngine;
    }
    const std::shared_ptr<const SorrelCore::FileOrganiserEngine> &fileOrganiserEngine() const
    {
        return m_deps.fileOrganiserEngine;
    }
    const std::shared_ptr<const SorrelCore::ArchiveEngine> &archiveEngine() const
    {
        return m_deps.archiveEngine;
    }
    const std::shared_ptr<const SorrelCore::StorageMapEngine> &storageMapEngine() const
    {
        return m_deps.storageMapEngine;
    }
    ExclusionsStore &exclusionsStore() const { return *m_deps.exclusionsStore; }
    const std::shared_ptr<ExclusionsStore> &sharedExclusionsStore() const
    {
        return m_deps.exclusionsStore;
    }
    const std::shared_ptr<SorrelPersistence::ScanHistoryStore> &scanHistoryStore() const
    {
        return m_deps.scanHistoryStore;
    }
    const std::shared_ptr<SorrelPersistence::QuarantineStore> &quarantineStore() const
    {
        return m_deps.quarantineStore;
    }
    const std::shared_ptr<SorrelPersistence::AuditLogStore> &auditLogStore() const
    {
        return m_deps.auditLogStore;
    }
    const std::shared_ptr<SorrelPersistence::ScheduledTaskStore> &scheduledTaskStore() const
    {
        return m_deps.scheduledTaskStore;
    }
    const std::shared_ptr<SorrelPersistence::ReportStore> &reportStore() const
    {
        return m_deps.reportStore;
    }

    // The providers; both may be called from any thread.
    const AvailableDiskSpaceProvider &availableDiskSpaceProvider() const
    {
        return m_deps.availableDiskSpaceProvider;
    }
    const LowPowerModeProvider &lowPowerModeProvider() const { return m_deps.lowPowerModeProvider; }
    // The current time, from the clock given at construction. Any thread.
    SorrelCore::Timestamp now() const { return m_deps.clock(); }

    // Tracked properties. Every setter is public (operations and tests seed state through it)
    // and emits the property's change signal: the busy flags, the start times, the two task
    // handles and the lists installedApps, archiveCandidates, archiveEntries and
    // storageBreakdown only when the new value differs (assignIfChanged); every other property
    // on every write, equal or not (assignAndNotify).
    // Scans
    const std::optional<SorrelCore::ScanRun> &latestScanRun() const { return m_latestScanRun; }
    void setLatestScanRun(std::optional<SorrelCore::ScanRun> value)
    {
        assignAndNotify(m_latestScanRun, std::move(value), &AppEnvironment::latestScanRunChanged);
    }
    const std::map<std::string, SorrelCore::ScanRun> &categoryRuns() const
    {
        return m_categoryRuns;
    }
    void setCategoryRuns(std::map<std::string, SorrelCore::ScanRun> value)
    {
        assignAndNotify(m_categoryRuns, std::move(value), &AppEnvironment::categoryRunsChanged);
    }
    bool isScanning() const { return m_isScanning; }
    void setIsScanning(bool value)
    {
        assignIfChanged(m_isScanning, value, &AppEnvironment::isScanningChanged);
    }
    const std::optional<SorrelCore::ScanProgress> &scanProgress() const { return m_scanProgress; }
    void setScanProgress(std::optional<SorrelCore::ScanProgress> value)
    {
        assignAndNotify(m_scanProgress, std::move(value), &AppEnvironment::scanProgressChanged);
    }
    const std::optional<SorrelCore::Timestamp> &scanStartedAt() const { return m_scanStartedAt; }
    void setScanStartedAt(std::optional<SorrelCore::Timestamp> value)
    {
        assignIfChanged(m_scanStartedAt, std::move(value), &AppEnvironment::scanStartedAtChanged);
    }
    const std::shared_ptr<TaskHandle> &currentScanTask() const { return m_currentScanTask; }
    void setCurrentScanTask(std::shared_ptr<TaskHandle> value)
    {
        assignIfChanged(m_currentScanTask, std::move(value),
                        &AppEnvironment::currentScanTaskChanged);
    }
    // Why the last run of a scan could not be saved to the scan history, by scan: the key is
    // the category id, empty for the Smart Scan. A scan's entry goes when it starts again.
    const std::map<std::string, std::string> &scanSaveFailures() const
    {
        return m_scanSaveFailures;
    }
    void setScanSaveFailures(std::map<std::string, std::string> value)
    {
        assignIfChanged(m_scanSaveFailures, std::move(value),
                        &AppEnvironment::scanSaveFailuresChanged);
    }

    // Quarantine
    const std::vector<SorrelCore::QuarantineItem> &quarantineItems() const
    {
        return m_quarantineItems;
    }
    void setQuarantineItems(std::vector<SorrelCore::QuarantineItem> value)
    {
        assignAndNotify(m_quarantineItems, std::move(value),
                        &AppEnvironment::quarantineItemsChanged);
    }
    bool isQuarantining() const { return m_isQuarantining; }
    void setIsQuarantining(bool value)
    {
        assignIfChanged(m_isQuarantining, value, &AppEnvironment::isQuarantiningChanged);
    }

    // Duplicate files
    const std::vector<SorrelCore::DuplicateGroup> &duplicateGroups() const
    {
        return m_duplicateGroups;
    }
    void setDuplicateGroups(std::vector<SorrelCore::DuplicateGroup> value)
    {
        assignAndNotify(m_duplicateGroups, std::move(value),
                        &AppEnvironment::duplicateGroupsChanged);
    }
    bool isFindingDuplicateFiles() const { return m_isFindingDuplicateFiles; }
    void setIsFindingDuplicateFiles(bool value)
    {
        assignIfChanged(m_isFindingDuplicateFiles, value,
                        &AppEnvironment::isFindingDuplicateFilesChanged);
    }
    const std::optional<SorrelCore::OperationProgress> &duplicateFilesProgress() const
    {
        return m_duplicateFilesProgress;
    }
    void setDuplicateFilesProgress(std::optional<SorrelCore::OperationProgress> value)
    {
        assignAndNotify(m_duplicateFilesProgress, std::move(value),
                        &AppEnvironment::duplicateFilesProgressChanged);
    }
    const std::optional<SorrelCore::Timestamp> &duplicateFilesStartedAt() const
    {
        return m_duplicateFilesStartedAt;
    }
    void setDuplicateFilesStartedAt(std::optional<SorrelCore::Timestamp> value)
    {
        assignIfChanged(m_duplicateFilesStartedAt, std::move(value),
                        &AppEnvironment::duplicateFilesStartedAtChanged);
    }

    // Duplicate photos
    const std::vector<SorrelCore::PhotoSimilarityGroup> &photoGroups() const
    {
        return m_photoGroups;
    }
    void setPhotoGroups(std::vector<SorrelCore::PhotoSimilarityGroup> value)
    {
        assignAndNotify(m_photoGroups, std::move(value), &AppEnvironment::photoGroupsChanged);
    }
    bool isFindingDuplicatePhotos() const { return m_isFindingDuplicatePhotos; }
    void setIsFindingDuplicatePhotos(bool value)
    {
        assignIfChanged(m_isFindingDuplicatePhotos, value,
                        &AppEnvironment::isFindingDuplicatePhotosChanged);
    }
    const std::optional<SorrelCore::OperationProgress> &duplicatePhotosProgress() const
    {
        return m_duplicatePhotosProgress;
    }
    void setDuplicatePhotosProgress(std::optional<SorrelCore::OperationProgress> value)
    {
        assignAndNotify(m_duplicatePhotosProgress, std::move(value),
                        &AppEnvironment::duplicatePhotosProgressChanged);
    }
    const std::optional<SorrelCore::Timestamp> &duplicatePhotosStartedAt() const
    {
        return m_duplicatePhotosStartedAt;
    }
    void setDuplicatePhotosStartedAt(std::optional<SorrelCore::Timestamp> value)
    {
        assignIfChanged(m_duplicatePhotosStartedAt, std::move(value),
                        &AppEnvironment::duplicatePhotosStartedAtChanged);
    }

    // Installed applications
    const std::vector<SorrelCore::InstalledApp> &installedApps() const { return m_installedApps; }
    void setInstalledApps(std::vector<SorrelCore::InstalledApp> value)
    {
        assignIfChanged(m_installedApps, std::move(value), &AppEnvironment::installedAppsChanged);
    }
    bool isLoadingInstalledApps() const { return m_isLoadingInstalledApps; }
    void setIsLoadingInstalledApps(bool value)
    {
        assignIfChanged(m_isLoadingInstalledApps, value,
                        &AppEnvironment::isLoadingInstalledAppsChanged);
    }
    const std::optional<SorrelCore::OperationProgress> &installedAppsProgress() const
    {
        return m_installedAppsProgress;
    }
    void setInstalledAppsProgress(std::optional<SorrelCore::OperationProgress> value)
    {
        assignAndNotify(m_installedAppsProgress, std::move(value),
                        &AppEnvironment::installedAppsProgressChanged);
    }
    const std::optional<SorrelCore::Timestamp> &installedAppsStartedAt() const
    {
        return m_installedAppsStartedAt;
    }
    void setInstalledAppsStartedAt(std::optional<SorrelCore::Timestamp> value)
    {
        assignIfChanged(m_installedAppsStartedAt, std::move(value),
                        &AppEnvironment::installedAppsStartedAtChanged);
    }

    // Application leftovers
    const std::vector<SorrelCore::AppLeftoverGroup> &appLeftoverGroups() const
    {
        return m_appLeftoverGroups;
    }
    void setAppLeftoverGroups(std::vector<SorrelCore::AppLeftoverGroup> value)
    {
        assignAndNotify(m_appLeftoverGroups, std::move(value),
                        &AppEnvironment::appLeftoverGroupsChanged);
    }
    bool isFindingAppLeftovers() const { return m_isFindingAppLeftovers; }
    void setIsFindingAppLeftovers(bool value)
    {
        assignIfChanged(m_isFindingAppLeftovers, value,
                        &AppEnvironment::isFindingAppLeftoversChanged);
    }
    const std::optional<SorrelCore::OperationProgress> &appLeftoversProgress() const
    {
        return m_appLeftoversProgress;
    }
    void setAppLeftoversProgress(std::optional<SorrelCore::OperationProgress> value)
    {
        assignAndNotify(m_appLeftoversProgress, std::move(value),
                        &AppEnvironment::appLeftoversProgressChanged);
    }
    const std::optional<SorrelCore::Timestamp> &appLeftoversStartedAt() const
    {
        return m_appLeftoversStartedAt;
    }
    void setAppLeftoversStartedAt(std::optional<SorrelCore::Timestamp> value)
    {
        assignIfChanged(m_appLeftoversStartedAt, std::move(value),
                        &AppEnvironment::appLeftoversStartedAtChanged);
    }

    // Application updates (absent until the first successful check)
    const std::optional<std::vector<SorrelCore::AppUpdateCandidate>> &appUpdateCandidates() const
    {
        return m_appUpdateCandidates;
    }
    void setAppUpdateCandidates(std::optional<std::vector<SorrelCore::AppUpdateCandidate>> value)
    {
        assignAndNotify(m_appUpdateCandidates, std::move(value),
                        &AppEnvironment::appUpdateCandidatesChanged);
    }
    bool isCheckingForAppUpdates() const { return m_isCheckingForAppUpdates; }
    void setIsCheckingForAppUpdates(bool value)
    {
        assignIfChanged(m_isCheckingForAppUpdates, value,
                        &AppEnvironment::isCheckingForAppUpdatesChanged);
    }
    const std::optional<SorrelCore::OperationProgress> &appUpdateCheckProgress() const
    {
        return m_appUpdateCheckProgress;
    }
    void setAppUpdateCheckProgress(std::optional<SorrelCore::OperationProgress> value)
    {
        assignAndNotify(m_appUpdateCheckProgress, std::move(value),
                        &AppEnvironment::appUpdateCheckProgressChanged);
    }
    const std::optional<SorrelCore::Timestamp> &appUpdateCheckStartedAt() const
    {
        return m_appUpdateCheckStartedAt;
    }
    void setAppUpdateCheckStartedAt(std::optional<SorrelCore::Timestamp> value)
    {
        assignIfChanged(m_appUpdateCheckStartedAt, std::move(value),
                        &AppEnvironment::appUpdateCheckStartedAtChanged);
    }
    // Set to appUpdateCheckFailureText when an update check fails, absent when one starts.
    const std::optional<std::string> &lastAppUpdateCheckFailureReason() const
    {
        return m_lastAppUpdateCheckFailureReason;
    }
    void setLastAppUpdateCheckFailureReason(std::optional<std::string> value)
    {
        assignAndNotify(m_lastAppUpdateCheckFailureReason, std::move(value),
                        &AppEnvironment::lastAppUpdateCheckFailureReasonChanged);
    }

    // Startup items
    const std::vector<SorrelCore::StartupItem> &startupItems() const { return m_startupItems; }
    void setStartupItems(std::vector<SorrelCore::StartupItem> value)
    {
        assignAndNotify(m_startupItems, std::move(value), &AppEnvironment::startupItemsChanged);
    }
    bool isLoadingStartupItems() const { return m_isLoadingStartupItems; }
    void setIsLoadingStartupItems(bool value)
    {
        assignIfChanged(m_isLoadingStartupItems, value,
                        &AppEnvironment::isLoadingStartupItemsChanged);
    }
    const std::optional<SorrelCore::OperationProgress> &startupItemsProgress() const
    {
        return m_startupItemsProgress;
    }
    void setStartupItemsProgress(std::optional<SorrelCore::OperationProgress> value)
    {
        assignAndNotify(m_startupItemsProgress, std::move(value),
                        &AppEnvironment::startupItemsProgressChanged);
    }
    const std::optional<SorrelCore::Timestamp> &startupItemsStartedAt() const
    {
        return m_startupItemsStartedAt;
    }
    void setStartupItemsStartedAt(std::optional<SorrelCore::Timestamp> value)
    {
        assignIfChanged(m_startupItemsStartedAt, std::move(value),
                        &AppEnvironment::startupItemsStartedAtChanged);
    }

    // Malware
    const std::vector<SorrelCore::MalwareFinding> &malwareFindings() const
    {
        return m_malwareFindings;
    }
    void setMalwareFindings(std::vector<SorrelCore::MalwareFinding> value)
    {
        assignAndNotify(m_malwareFindings, std::move(value),
                        &AppEnvironment::malwareFindingsChanged);
    }
    bool isScanningForMalware() const { return m_isScanningForMalware; }
    void setIsScanningForMalware(bool value)
    {
        assignIfChanged(m_isScanningForMalware, value,
                        &AppEnvironment::isScanningForMalwareChanged);
    }
    const std::optional<SorrelCore::OperationProgress> &malwareScanProgress() const
    {
        return m_malwareScanProgress;
    }
    void setMalwareScanProgress(std::optional<SorrelCore::OperationProgress> value)
    {
        assignAndNotify(m_malwareScanProgress, std::move(value),
                        &AppEnvironment::malwareScanProgressChanged);
    }
    const std::optional<SorrelCore::Timestamp> &malwareScanStartedAt() const
    {
        return m_malwareScanStartedAt;
    }
    void setMalwareScanStartedAt(std::optional<SorrelCore::Timestamp> value)
    {
        assignIfChanged(m_malwareScanStartedAt, std::move(value),
                        &AppEnvironment::malwareScanStartedAtChanged);
    }

    // Security audit
    const std::vector<SorrelCore::SecurityFinding> &securityFindings() const
    {
        return m_securityFindings;
    }
    void setSecurityFindings(std::vector<SorrelCore::SecurityFinding> value)
    {
        assignAndNotify(m_securityFindings, std::move(value),
                        &AppEnvironment::securityFindingsChanged);
    }
    bool isRunningSecurityAudit() const { return m_isRunningSecurityAudit; }
    void setIsRunningSecurityAudit(bool value)
    {
        assignIfChanged(m_isRunningSecurityAudit, value,
                        &AppEnvironment::isRunningSecurityAuditChanged);
    }
    const std::optional<SorrelCore::OperationProgress> &securityAuditProgress() const
    {
        return m_securityAuditProgress;
    }
    void setSecurityAuditProgress(std::optional<SorrelCore::OperationProgress> value)
    {
        assignAndNotify(m_securityAuditProgress, std::move(value),
                        &AppEnvironment::securityAuditProgressChanged);
    }
    const std::optional<SorrelCore::Timestamp> &securityAuditStartedAt() const
    {
        return m_securityAuditStartedAt;
    }
    void setSecurityAuditStartedAt(std::optional<SorrelCore::Timestamp> value)
    {
        assignIfChanged(m_securityAuditStartedAt, std::move(value),
                        &AppEnvironment::securityAuditStartedAtChanged);
    }
    // Whether the last security audit failed (cleared when an audit starts), so that a failed
    // audit is never shown as one that found nothing.
    bool lastSecurityAuditFailed() const { return m_lastSecurityAuditFailed; }
    void setLastSecurityAuditFailed(bool value)
    {
        assignIfChanged(m_lastSecurityAuditFailed, value,
                        &AppEnvironment::lastSecurityAuditFailedChanged);
    }

    // Permission audit (absent until the first successful audit)
    const std::optional<SorrelCore::PermissionAuditReport> &permissionAuditReport() const
    {
        return m_permissionAuditReport;
    }
    void setPermissionAuditReport(std::optional<SorrelCore::PermissionAuditReport> value)
    {
        assignAndNotify(m_permissionAuditReport, std::move(value),
                        &AppEnvironment::permissionAuditReportChanged);
    }
    bool isRunningPermissionAudit() const { return m_isRunningPermissionAudit; }
    void setIsRunningPermissionAudit(bool value)
    {
        assignIfChanged(m_isRunningPermissionAudit, value,
                        &AppEnvironment::isRunningPermissionAuditChanged);
    }
    const std::optional<SorrelCore::OperationProgress> &permissionAuditProgress() const
    {
        return m_permissionAuditProgress;
    }
    void setPermissionAuditProgress(std::optional<SorrelCore::OperationProgress> value)
    {
        assignAndNotify(m_permissionAuditProgress, std::move(value),
                        &AppEnvironment::permissionAuditProgressChanged);
    }
    const std::optional<SorrelCore::Timestamp> &permissionAuditStartedAt() const
    {
        return m_permissionAuditStartedAt;
    }
    void setPermissionAuditStartedAt(std::optional<SorrelCore::Timestamp> value)
    {
        assignIfChanged(m_permissionAuditStartedAt, std::move(value),
                        &AppEnvironment::permissionAuditStartedAtChanged);
    }

    // Organiser
    const std::optional<SorrelCore::OrganisationPlan> &organisationPlan() const
    {
        return m_organisationPlan;
    }
    void setOrganisationPlan(std::optional<SorrelCore::OrganisationPlan> value)
    {
        assignAndNotify(m_organisationPlan, std::move(value),
                        &AppEnvironment::organisationPlanChanged);
    }
    bool isPlanningOrganisation() const { return m_isPlanningOrganisation; }
    void setIsPlanningOrganisation(bool value)
    {
        assignIfChanged(m_isPlanningOrganisation, value,
                        &AppEnvironment::isPlanningOrganisationChanged);
    }
    const std::optional<SorrelCore::OperationProgress> &organisationPlanProgress() const
    {
        return m_organisationPlanProgress;
    }
    void setOrganisationPlanProgress(std::optional<SorrelCore::OperationProgress> value)
    {
        assignAndNotify(m_organisationPlanProgress, std::move(value),
                        &AppEnvironment::organisationPlanProgressChanged);
    }
    const std::optional<SorrelCore::Timestamp> &organisationPlanStartedAt() const
    {
        return m_organisationPlanStartedAt;
    }
    void setOrganisationPlanStartedAt(std::optional<SorrelCore::Timestamp> value)
    {
        assignIfChanged(m_organisationPlanStartedAt, std::move(value),
                        &AppEnvironment::organisationPlanStartedAtChanged);
    }
    bool isOrganising() const { return m_isOrganising; }
    void setIsOrganising(bool value)
    {
        assignIfChanged(m_isOrganising, value, &AppEnvironment::isOrganisingChanged);
    }

    // Archive
    const std::vector<SorrelCore::ArchiveCandidate> &archiveCandidates() const
    {
        return m_archiveCandidates;
    }
    void setArchiveCandidates(std::vector<SorrelCore::ArchiveCandidate> value)
    {
        assignIfChanged(m_archiveCandidates, std::move(value),
                        &AppEnvironment::archiveCandidatesChanged);
    }
    bool isFindingArchiveCandidates() const { return m_isFindingArchiveCandidates; }
    void setIsFindingArchiveCandidates(bool value)
    {
        assignIfChanged(m_isFindingArchiveCandidates, value,
                        &AppEnvironment::isFindingArchiveCandidatesChanged);
    }
    const std::optional<SorrelCore::OperationProgress> &archiveCandidatesProgress() const
    {
        return m_archiveCandidatesProgress;
    }
    void setArchiveCandidatesProgress(std::optional<SorrelCore::OperationProgress> value)
    {
        assignAndNotify(m_archiveCandidatesProgress, std::move(value),
                        &AppEnvironment::archiveCandidatesProgressChanged);
    }
    const std::optional<SorrelCore::Timestamp> &archiveCandidatesStartedAt() const
    {
        return m_archiveCandidatesStartedAt;
    }
    void setArchiveCandidatesStartedAt(std::optional<SorrelCore::Timestamp> value)
    {
        assignIfChanged(m_archiveCandidatesStartedAt, std::move(value),
                        &AppEnvironment::archiveCandidatesStartedAtChanged);
    }
    const std::vector<SorrelCore::ArchiveEntry> &archiveEntries() const { return m_archiveEntries; }
    void setArchiveEntries(std::vector<SorrelCore::ArchiveEntry> value)
    {
        assignIfChanged(m_archiveEntries, std::move(value), &AppEnvironment::archiveEntriesChanged);
    }
    bool isArchiving() const { return m_isArchiving; }
    void setIsArchiving(bool value)
    {
        assignIfChanged(m_isArchiving, value, &AppEnvironment::isArchivingChanged);
    }
    const std::optional<std::string> &lastArchiveFailureReason() const
    {
        return m_lastArchiveFailureReason;
    }
    void setLastArchiveFailureReason(std::optional<std::string> value)
    {
        assignAndNotify(m_lastArchiveFailureReason, std::move(value),
                        &AppEnvironment::lastArchiveFailureReasonChanged);
    }

    // Storage map
    const std::vector<SorrelCore::StorageBreakdownEntry> &storageBreakdown() const
    {
        return m_storageBreakdown;
    }
    void setStorageBreakdown(std::vector<SorrelCore::StorageBreakdownEntry> value)
    {
        assignIfChanged(m_storageBreakdown, std::move(value),
                        &AppEnvironment::storageBreakdownChanged);
    }
    bool isLoadingStorageBreakdown() const { return m_isLoadingStorageBreakdown; }
    void setIsLoadingStorageBreakdown(bool value)
    {
        assignIfChanged(m_isLoadingStorageBreakdown, value,
                        &AppEnvironment::isLoadingStorageBreakdownChanged);
    }
    const std::optional<SorrelCore::OperationProgress> &storageBreakdownProgress() const
    {
        return m_storageBreakdownProgress;
    }
    void setStorageBreakdownProgress(std::optional<SorrelCore::OperationProgress> value)
    {
        assignAndNotify(m_storageBreakdownProgress, std::move(value),
                        &AppEnvironment::storageBreakdownProgressChanged);
    }
    const std::optional<SorrelCore::Timestamp> &storageBreakdownStartedAt() const
    {
        return m_storageBreakdownStartedAt;
    }
    void setStorageBreakdownStartedAt(std::optional<SorrelCore::Timestamp> value)
    {
        assignIfChanged(m_storageBreakdownStartedAt, std::move(value),
                        &AppEnvironment::storageBreakdownStartedAtChanged);
    }
    // The folder whose children storageBreakdown lists; absent before the first load ends.
    const std::optional<std::filesystem::path> &storageBreakdownLocation() const
    {
        return m_storageBreakdownLocation;
    }
    void setStorageBreakdownLocation(std::optional<std::filesystem::path> value)
    {
        assignIfChanged(m_storageBreakdownLocation, std::move(value),
                        &AppEnvironment::storageBreakdownLocationChanged);
    }

    // Scheduler
    const std::vector<SorrelPersistence::ScheduledTask> &scheduledTasks() const
    {
        return m_scheduledTasks;
    }
    void setScheduledTasks(std::vector<SorrelPersistence::ScheduledTask> value)
    {
        assignAndNotify(m_scheduledTasks, std::move(value), &AppEnvironment::scheduledTasksChanged);
    }
    const std::shared_ptr<TaskHandle> &schedulerLoopTask() const { return m_schedulerLoopTask; }
    void setSchedulerLoopTask(std::shared_ptr<TaskHandle> value)
    {
        assignIfChanged(m_schedulerLoopTask, std::move(value),
                        &AppEnvironment::schedulerLoopTaskChanged);
    }
    const std::shared_ptr<void> &externalDriveObserver() const { return m_externalDriveObserver; }
    void setExternalDriveObserver(std::shared_ptr<void> value)
    {
        assignAndNotify(m_externalDriveObserver, std::move(value),
                        &AppEnvironment::externalDriveObserverChanged);
    }

    // Reports
    const std::vector<SorrelPersistence::ReportRecord> &reports() const { return m_reports; }
    void setReports(std::vector<SorrelPersistence::ReportRecord> value)
    {
        assignAndNotify(m_reports, std::move(value), &AppEnvironment::reportsChanged);
    }
    bool isGeneratingReport() const { return m_isGeneratingReport; }
    void setIsGeneratingReport(bool value)
    {
        assignIfChanged(m_isGeneratingReport, value, &AppEnvironment::isGeneratingReportChanged);
    }
    const std::optional<std::string> &lastReportFailureReason() const
    {
        return m_lastReportFailureReason;
    }
    void setLastReportFailureReason(std::optional<std::string> value)
    {
        assignAndNotify(m_lastReportFailureReason, std::move(value),
                        &AppEnvironment::lastReportFailureReasonChanged);
    }

    // Scans
    //
    // Each scan sets isScanning, clears scanProgress and sets scanStartedAt, runs on a worker
    // as the new currentScanTask, and stores its run whatever its status (a cancelled run
    // included), saves it to the scan history (on the database thread, tried again as
    // databaseRetry says while the file is locked; when it still fails, scanSaveFailures says
    // why), then clears the busy state and calls `done`. An engine failure stores and saves
    // nothing. Nothing is refused while another scan runs: both run, the first to
    // end clears the busy state.
    using ScanOperation = std::function<SorrelCore::ScanRun(
        const SorrelCore::ScanProgressCallback &, std::stop_token)>;
    using ScanCompletion = std::function<void(SorrelCore::ScanRun)>;
    // Every category into latestScanRun; categoryRuns is left alone.
    void runSmartScan(std::function<void()> done = {});
    // One category into categoryRuns[categoryID]; latestScanRun is left alone.
    void scanCategory(const std::string &categoryID, std::function<void()> done = {});
    // The shared sequence of both: `operation` on a worker, `completion` on the GUI thread.
    // `scope` names the scan in scanSaveFailures.
    void performScan(const std::string &scope, ScanOperation operation, ScanCompletion completion,
                     std::function<void()> done = {});
    // Asks the task in currentScanTask to stop; changes no property.
    void cancelScan();
    // Clears isScanning, scanProgress and scanStartedAt, in that order.
    void finishScan();

    // Quarantine
    //
    // Every removal goes through quarantineScanItems, on a worker that no stop request
    // reaches. `done` gets the result on the GUI thread after the lists are pruned.
    using QuarantineDone = std::function<void(SorrelCore::QuarantineResult)>;
    // Errors of restore and erase, as the engine's text; nullopt on success.
    using ErrorDone = std::function<void(std::optional<std::string>)>;
    // Sets isQuarantining, hands the items to the engine unchanged (an empty list included),
    // reloads quarantineItems, clears the flag. An engine that throws fails every item with
    // unexpectedFailureReason.
    void quarantineScanItems(std::vector<SorrelCore::ScanItem> items, QuarantineDone done = {});
    // Then prunes the quarantined items from categoryRuns[categoryID], and from latestScanRun
    // when it lists that category.
    void quarantineCategoryItems(std::vector<SorrelCore::ScanItem> items, std::string categoryID,
                                 QuarantineDone done = {});
    // Refuses the recommended copy of every fully selected group, quarantines the rest and
    // rebuilds duplicateGroups (photoGroups).
    void quarantineDuplicateFiles(std::vector<SorrelCore::ScanItem> items,
                                  QuarantineDone done = {});
    void quarantineDuplicatePhotos(std::vector<SorrelCore::ScanItem> items,
                                   QuarantineDone done = {});
    // Then prunes appLeftoverGroups, dropping the groups left empty.
    void quarantineAppLeftovers(std::vector<SorrelCore::ScanItem> items, QuarantineDone done = {});
    // Quarantines the application's bundle; when it moved, removes from installedApps the
    // entries at that application path (a copy elsewhere with the same bundle id stays).
    void uninstallApp(SorrelCore::InstalledApp app, QuarantineDone done = {});
    // Quarantines the findings' files; removes the findings whose file moved.
    void quarantineMalwareFindings(std::vector<SorrelCore::MalwareFinding> findings,
                                   QuarantineDone done = {});
    // Replaces quarantineItems with the store's active items, newest first (empty without a
    // store or when it fails). Reads on the database thread.
    void reloadQuarantineItems(std::function<void()> done = {});
    // On success reloads the list, then calls done(nullopt); on failure calls done with the
    // engine's error text and leaves the list alone.
    void restoreQuarantineItem(SorrelCore::QuarantineItem item, ErrorDone done = {});
    void deleteQuarantineItemPermanently(SorrelCore::QuarantineItem item, ErrorDone done = {});

    // Duplicates and photos
    //
    // Searches take an optional stop token of the caller (a screen stops the search it started
    // when it goes); shutdown stops them too. A stopped or failed search stores its failure value.
    //
    // The roots of the duplicate and archive searches: home/Downloads, home/Documents and
    // home/Desktop, in that order, whether they exist or not.
    static std::vector<std::filesystem::path> defaultUserFolders();
    // Exact duplicates under defaultUserFolders() into duplicateGroups (empty on failure).
    void findDuplicateFiles(std::function<void()> done = {}, std::stop_token caller = {});
    // Similar photos under home/Pictures into photoGroups (empty on failure).
    void findDuplicatePhotos(std::function<void()> done = {}, std::stop_token caller = {});
    // A square thumbnail of the photo `file`, `side` px wide, decoded small (see
    // SorrelPhotos::decodeThumbnail) on one of two thumbnail threads, in the order asked; `done`
    // gets it on the GUI thread, or a null image when the file cannot be decoded. Nothing is
    // decoded when `stop` is stopped before a thread gets to it, and `done` is dropped when
    // `stop` is stopped or the object is gone. Shutdown waits for the decodes under way.
    void loadPhotoThumbnail(std::filesystem::path file, int side, std::stop_token stop,
                            std::function<void(QImage)> done);

    // Applications
    //
    // The installed applications into installedApps (empty on failure).
    void loadInstalledApps(std::function<void()> done = {}, std::stop_token caller = {});
    // Leftovers of removed applications into appLeftoverGroups (empty on failure); loads
    // installedApps first when it is empty.
    void findAppLeftovers(std::function<void()> done = {}, std::stop_token caller = {});
    // Newer versions into appUpdateCandidates; a failed check keeps the previous candidates
    // (absent until the first success) and sets lastAppUpdateCheckFailureReason. Loads
    // installedApps first when it is empty.
    void checkForAppUpdates(std::function<void()> done = {}, std::stop_token caller = {});

    // Security
    //
    // The launch agents and daemons into startupItems (empty on failure).
    void loadStartupItems(std::function<void()> done = {}, std::stop_token caller = {});
    // The engine's error when enabling or disabling fails (the list is then left alone);
    // nullopt on success, after startupItems has been listed again.
    using StartupItemDone = std::function<void(std::optional<SorrelCore::StartupItemEngineError>)>;
    void setStartupItemEnabled(SorrelCore::StartupItem item, bool enabled,
                               StartupItemDone done = {});
    // The heuristic scan of home/Downloads and home/Desktop and the startup items (listed
    // first when startupItems is empty) into malwareFindings (empty on failure). Only shutdown
    // stops it; no screen can.
    void runMalwareScan(std::function<void()> done = {});
    // The security settings and applications into securityFindings (empty on failure, and
    // lastSecurityAuditFailed set). Loads installedApps first when it is empty.
    void runSecurityAudit(std::function<void()> done = {}, std::stop_token caller = {});
    // The privacy permissions into permissionAuditReport; a failed audit keeps the previous
    // report. Loads installedApps first when it is empty.
    void runPermissionAudit(std::function<void()> done = {}, std::stop_token caller = {});

    // Organisation, archive and storage map
    //
    // A plan for the items directly inside `location` into organisationPlan (absent on
    // failure).
    void planOrganisation(std::filesystem::path location, SorrelCore::OrganisationRuleKind ruleKind,
                          std::function<void()> done = {}, std::stop_token caller = {});
    // The outcome of applying or undoing a plan: absent when there was nothing to do or the
    // engine failed.
    using OrganisationDone = std::function<void(std::optional<SorrelCore::OrganisationResult>)>;
    // Carries out organisationPlan and clears it (whether the engine succeeds or not); `done`
    // gets nullopt at once when there is no plan. No stop request reaches the moves.
    void applyOrganisationPlan(OrganisationDone done = {});
    // Moves the files of an earlier result back; organisationPlan is left alone.
    void undoOrganisation(SorrelCore::OrganisationResult result, OrganisationDone done = {});
    // Items not modified for `olderThanDays` days under defaultUserFolders() into
    // archiveCandidates (empty on failure).
    void findArchiveCandidates(int olderThanDays, std::function<void()> done = {},
                               std::stop_token caller = {});
    // Zips the candidate, then quarantines the original when the zip exists; reloads
    // archiveEntries and drops the candidate when the quarantine step moved it without a
    // failure. `done` gets the new entry, or nullopt when the archive failed or its file is
    // missing (nothing is then quarantined and the candidate stays).
    using ArchiveDone = std::function<void(std::optional<SorrelCore::ArchiveEntry>)>;
    void archiveCandidate(SorrelCore::ArchiveCandidate candidate, ArchiveDone done = {});
    // The archives made so far into archiveEntries (empty on failure).
    void loadArchiveEntries(std::function<void()> done = {});
    // Unzips the entry back to its place and reloads archiveEntries; on failure `done` gets the
    // engine's error text and the list is left alone.
    void restoreArchiveEntry(SorrelCore::ArchiveEntry entry, ErrorDone done = {});
    // The children of `location` into storageBreakdown (empty on failure), and `location` into
    // storageBreakdownLocation. When loads overlap only the newest started writes its result
    // and clears the busy state, so entries are never shown under another folder's path.
    void loadStorageBreakdown(std::filesystem::path location, std::function<void()> done = {},
                              std::stop_token caller = {});

    // Reports
    //
    // Writes a report of the results the state holds now: the latest Smart Scan run (storage,
    // cleanup, duplicate and photoCleanup), the security findings (security, vulnerability),
    // the malware findings (malwareScan), all three (scheduledMaintenance: not when there is
    // no run and neither list has a finding) or the permission audit (permissionAudit);
    // appUpdate has no data. Renders and writes on a worker, into a new file of
    // reportsDirectory() (see writeReportFile), then saves a ReportRecord (a new id, the time
    // after the write, the file, and the id of latestScanRun as it is then) on the database
    // thread and reloads `reports`. A record whose run is not in the scan history is saved
    // without it rather than lost. isGeneratingReport is true while any generation runs;
    // lastReportFailureReason is cleared at the start and set to the system's reason when the
    // file cannot be written. `done` gets the record (also when it could not be saved), or
    // nullopt when no file was written: no data, a failed rendering or a failed write.
    using ReportDone = std::function<void(std::optional<SorrelPersistence::ReportRecord>)>;
    void generateReport(SorrelCore::ReportKind kind, SorrelCore::ReportFormat format,
                        ReportDone done = {});
    // Replaces `reports` with the store's 50 newest records, newest first (empty without a
    // store or when it fails), notifying even when equal. Reads on the database thread.
    void reloadReports(std::function<void()> done = {});

    // Scheduler
    //
    // Runs the stored scheduled tasks while the application is open. Every operation runs on
    // the GUI thread and calls `done` there when its work has ended; the store is read and
    // written on the database thread, and its failures are ignored (a reload shows what it
    // holds). Within a batch tasks run one after another, each recorded with the batch's time;
    // a task whose work is still running is skipped by every trigger.
    //
    // Starts the scheduler once: runs the enabled onLogin tasks, then watches for volumes
    // mounted (installExternalDriveObserver), then sets schedulerLoopTask and runs the loop's
    // first cycle at once: the due check, then the low-disk check, then a wait of
    // schedulerLoopPeriod() on the clock that counts suspended time, for the life of the
    // object. Any later call, also one made while the login tasks still run, does nothing.
    void startScheduler(std::function<void()> done = {});
    // The due check ("Check Now"): unless Low Power Mode is on, runs every enabled task whose
    // next run time is not later than now. One due check at a time: a call while one runs
    // ends at once. A due scan task that finds a scan running is neither run nor recorded, so
    // it stays due for the next check.
    void runDueScheduledTasks(std::function<void()> done = {});
    // Unless Low Power Mode is on, and only when the free space (read once, first) is known and
    // below 5,000,000,000 bytes: runs every enabled onLowDiskSpace task that never ran or last
    // ran at least 86,400 s ago. A scan task that finds a scan running waits for the next check.
    void runLowDiskSpaceTasks(std::function<void()> done = {});
    // Run every enabled onLogin (onExternalDriveAttach) task. A scan task that finds a scan
    // running waits for it to end, then runs.
    void runLoginTasks(std::function<void()> done = {});
    void runExternalDriveTasks(std::function<void()> done = {});
    // Runs one task's work, then records the run (last run `batchTime`, next run
    // nextRunDate(batchTime)) whatever the work gave, then reloads the list. A scan task runs a
    // Smart Scan without a category id, that category's scan for one of the six category ids,
    // and nothing for any other text; a report task writes a JSON report when its category id
    // is exactly a report kind's text, else nothing; a cleanup task is only recorded. Without a
    // store the work runs and nothing is recorded.
    void runScheduledTask(SorrelPersistence::ScheduledTask task, SorrelCore::Timestamp batchTime,
                          std::function<void()> done = {});
    // Sets externalDriveObserver, once, to a watcher whose every volume mount calls
    // handleExternalDriveMount().
    void installExternalDriveObserver();
    // Runs the onExternalDriveAttach tasks; the volume is not looked at.
    void handleExternalDriveMount();
    // Replaces scheduledTasks with the store's tasks (empty without a store or when it fails),
    // notifying even when equal.
    void reloadScheduledTasks(std::function<void()> done = {});
    // Editing; each does nothing without a store, else one store call, then a reload. A new
    // task is enabled, never ran, keeps categoryID exactly as given, and its next run time is
    // nextRunDate(now). Enabling stores a copy with only the flag changed.
    void addScheduledTask(SorrelPersistence::ScheduledTaskKind kind,
                          std::optional<std::string> categoryID,
                          SorrelPersistence::ScheduledTaskFrequency frequency,
                          std::function<void()> done = {});
    void setScheduledTaskEnabled(SorrelPersistence::ScheduledTask task, bool enabled,
                                 std::function<void()> done = {});
    void deleteScheduledTask(SorrelCore::Uuid id, std::function<void()> done = {});
    // The wait between the loop's cycles: 300 s unless set (tests) before startScheduler().
    std::chrono::nanoseconds schedulerLoopPeriod() const { return m_schedulerLoopPeriod; }
    void setSchedulerLoopPeriod(std::chrono::nanoseconds period);

    // Worker plumbing shared by the operations of every group.
    //
    // What a worker's step produced: its value, or the exception it threw.
    template <typename Result>
    struct Outcome
    {
        std::optional<Result> value;
        std::exception_ptr error;
    };

    // Runs `work` on a worker thread, then `completion` with its outcome on the GUI thread
    // (dropped when the object is gone). A cancellable step's token is stopped by `caller` and
    // at shutdown; a file-moving step's never.
    template <typename Result>
    void runOnWorker(WorkerRegistry::WorkKind kind, std::stop_token caller,
                     std::function<Result(std::stop_token)> work,
                     std::function<void(Outcome<Result>)> completion);

    // Runs `work` on the database thread, after every database step queued before it, then
    // `completion` with its outcome on the GUI thread.
    template <typename Result>
    void runOnDatabaseThread(std::function<Result()> work,
                             std::function<void(Outcome<Result>)> completion);

    // Posts `function` to the GUI thread; it runs only while the object lives. Any thread.
    void postToGui(std::function<void()> function);

    // The properties of one long operation: its busy flag and, when it has them, its progress
    // and start time.
    struct LongOperationProperties
    {
        void (AppEnvironment::*setBusy)(bool) = nullptr;
        void (AppEnvironment::*setProgress)(std::optional<SorrelCore::OperationProgress>) = nullptr;
        void (AppEnvironment::*setStartedAt)(std::optional<SorrelCore::Timestamp>) = nullptr;
    };

    // A list that an operation needs before its engine call: when the state's list is empty at
    // the start, the worker loads it (no progress, no flags; an empty list when the load
    // throws), stores it through `set` on the GUI thread, and the engine call gets it.
    // Otherwise the engine call gets the state's list as it was at the start.
    template <typename Item>
    struct Prerequisite
    {
        const std::vector<Item> &(AppEnvironment::*get)() const = nullptr;
        void (AppEnvironment::*set)(std::vector<Item>) = nullptr;
        std::function<std::vector<Item>()> load;
    };

    template <typename Result>
    using LongWork =
        std::function<Result(const SorrelCore::OperationProgressCallback &, std::stop_token)>;
    template <typename Result, typename Item>
    using LongWorkWith = std::function<Result(
        const std::vector<Item> &, const SorrelCore::OperationProgressCallback &, std::stop_token)>;

    // The pattern of every long operation, in order: on the GUI thread set the busy flag and
    // the start time (progress keeps what it holds); run `work` on a worker with a progress
    // callback that sets the progress property (coalesced; a report that arrives after the end
    // is dropped); back on the GUI thread call onSuccess with the result, or onFailure when the
    // work threw (cancellation included); clear the busy flag, the progress and the start
    // time; then call `done`. Nothing is refused while the same operation runs.
    template <typename Result>
    void runLongOperation(const LongOperationProperties &properties, LongWork<Result> work,
                          std::function<void(Result)> onSuccess, std::function<void()> onFailure,
                          std::function<void()> done = {}, std::stop_token caller = {},
                          WorkerRegistry::WorkKind kind = WorkerRegistry::WorkKind::cancellable);

    // The same with a list loaded first when it is empty (see Prerequisite).
    template <typename Result, typename Item>
    void runLongOperation(const LongOperationProperties &properties,
                          Prerequisite<Item> prerequisite, LongWorkWith<Result, Item> work,
                          std::function<void(Result)> onSuccess, std::function<void()> onFailure,
                          std::function<void()> done = {}, std::stop_token caller = {},
                          WorkerRegistry::WorkKind kind = WorkerRegistry::WorkKind::cancellable);

    // The lists that several operations load first when they are empty.
    Prerequisite<SorrelCore::InstalledApp> installedAppsFirst() const;
    Prerequisite<SorrelCore::StartupItem> startupItemsFirst() const;

    // The registry of the worker threads (tests look at its thread count).
    WorkerRegistry &workers() { return m_workers; }

signals:
    // Scans
    void latestScanRunChanged();
    void categoryRunsChanged();
    void isScanningChanged();
    void scanProgressChanged();
    void scanStartedAtChanged();
    void currentScanTaskChanged();
    void scanSaveFailuresChanged();

    // Quarantine
    void quarantineItemsChanged();
    void isQuarantiningChanged();

    // Duplicate files
    void duplicateGroupsChanged();
    void isFindingDuplicateFilesChanged();
    void duplicateFilesProgressChanged();
    void duplicateFilesStartedAtChanged();

    // Duplicate photos
    void photoGroupsChanged();
    void isFindingDuplicatePhotosChanged();
    void duplicatePhotosProgressChanged();
    void duplicatePhotosStartedAtChanged();

    // Installed applications
    void installedAppsChanged();
    void isLoadingInstalledAppsChanged();
    void installedAppsProgressChanged();
    void installedAppsStartedAtChanged();

    // Application leftovers
    void appLeftoverGroupsChanged();
    void isFindingAppLeftoversChanged();
    void appLeftoversProgressChanged();
    void appLeftoversStartedAtChanged();

    // Application updates (absent until the first successful check)
    void appUpdateCandidatesChanged();
    void isCheckingForAppUpdatesChanged();
    void appUpdateCheckProgressChanged();
    void appUpdateCheckStartedAtChanged();
    void lastAppUpdateCheckFailureReasonChanged();

    // Startup items
    void startupItemsChanged();
    void isLoadingStartupItemsChanged();
    void startupItemsProgressChanged();
    void startupItemsStartedAtChanged();

    // Malware
    void malwareFindingsChanged();
    void isScanningForMalwareChanged();
    void malwareScanProgressChanged();
    void malwareScanStartedAtChanged();

    // Security audit
    void securityFindingsChanged();
    void lastSecurityAuditFailedChanged();
    void isRunningSecurityAuditChanged();
    void securityAuditProgressChanged();
    void securityAuditStartedAtChanged();

    // Permission audit (absent until the first successful audit)
    void permissionAuditReportChanged();
    void isRunningPermissionAuditChanged();
    void permissionAuditProgressChanged();
    void permissionAuditStartedAtChanged();

    // Organiser
    void organisationPlanChanged();
    void isPlanningOrganisationChanged();
    void organisationPlanProgressChanged();
    void organisationPlanStartedAtChanged();
    void isOrganisingChanged();

    // Archive
    void archiveCandidatesChanged();
    void isFindingArchiveCandidatesChanged();
    void archiveCandidatesProgressChanged();
    void archiveCandidatesStartedAtChanged();
    void archiveEntriesChanged();
    void isArchivingChanged();
    void lastArchiveFailureReasonChanged();

    // Storage map
    void storageBreakdownChanged();
    void isLoadingStorageBreakdownChanged();
    void storageBreakdownProgressChanged();
    void storageBreakdownStartedAtChanged();
    void storageBreakdownLocationChanged();

    // Scheduler
    void scheduledTasksChanged();
    void schedulerLoopTaskChanged();
    void externalDriveObserverChanged();

    // Reports
    void reportsChanged();
    void isGeneratingReportChanged();
    void lastReportFailureReasonChanged();

private:
    // Stores the value; notifies only when it differs from the stored one.
    template <typename T, typename Signal>
    void assignIfChanged(T &field, T value, Signal signal)
    {
        const bool changed = !(field == value);
        field = std::move(value);
        if (changed)
            emit(this->*signal)();
    }

    // Stores the value and notifies, equal or not.
    template <typename T, typename Signal>
    void assignAndNotify(T &field, T value, Signal signal)
    {
        field = std::move(value);
        emit(this->*signal)();
    }

    // Runs the quarantine step and hands its result, with the ids that really moved, to
    // `prune` on the GUI thread before `done`.
    void quarantineThenPrune(std::vector<SorrelCore::ScanItem> items,
                             std::function<void(const SorrelCore::QuarantineResult &,
                                                const std::set<SorrelCore::Uuid> &)>
                                 prune,
                             QuarantineDone done);
    // The duplicate-file and duplicate-photo routes over their group list.
    template <typename Group>
    void quarantineDuplicateLike(std::vector<SorrelCore::ScanItem> items,
                                 const std::vector<Group> &(AppEnvironment::*groups)() const,
                                 void (AppEnvironment::*setGroups)(std::vector<Group>),
                                 QuarantineDone done);
    // Restore and erase: the engine step, then a reload on success.
    void runQuarantineItemStep(std::function<void()> step, ErrorDone done);

    Dependencies m_deps;
    const QPointer<AppEnvironment> m_guard{this};
    WorkerRegistry m_workers;
    // The photo thumbnail threads, made with the first thumbnail.
    std::unique_ptr<QThreadPool> m_thumbnailPool;

    // Scans
    std::optional<SorrelCore::ScanRun> m_latestScanRun{};
    std::map<std::string, SorrelCore::ScanRun> m_categoryRuns{};
    bool m_isScanning = false;
    std::optional<SorrelCore::ScanProgress> m_scanProgress{};
    std::optional<SorrelCore::Timestamp> m_scanStartedAt{};
    std::shared_ptr<TaskHandle> m_currentScanTask{};
    std::map<std::string, std::string> m_scanSaveFailures{};

    // Quarantine
    std::vector<SorrelCore::QuarantineItem> m_quarantineItems{};
    bool m_isQuarantining = false;

    // Duplicate files
    std::vector<SorrelCore::DuplicateGroup> m_duplicateGroups{};
    bool m_isFindingDuplicateFiles = false;
    std::optional<SorrelCore::OperationProgress> m_duplicateFilesProgress{};
    std::optional<SorrelCore::Timestamp> m_duplicateFilesStartedAt{};

    // Duplicate photos
    std::vector<SorrelCore::PhotoSimilarityGroup> m_photoGroups{};
    bool m_isFindingDuplicatePhotos = false;
    std::optional<SorrelCore::OperationProgress> m_duplicatePhotosProgress{};
    std::optional<SorrelCore::Timestamp> m_duplicatePhotosStartedAt{};

    // Installed applications
    std::vector<SorrelCore::InstalledApp> m_installedApps{};
    bool m_isLoadingInstalledApps = false;
    std::optional<SorrelCore::OperationProgress> m_installedAppsProgress{};
    std::optional<SorrelCore::Timestamp> m_installedAppsStartedAt{};

    // Application leftovers
    std::vector<SorrelCore::AppLeftoverGroup> m_appLeftoverGroups{};
    bool m_isFindingAppLeftovers = false;
    std::optional<SorrelCore::OperationProgress> m_appLeftoversProgress{};
    std::optional<SorrelCore::Timestamp> m_appLeftoversStartedAt{};

    // Application updates (absent until the first successful check)
    std::optional<std::vector<SorrelCore::AppUpdateCandidate>> m_appUpdateCandidates{};
    bool m_isCheckingForAppUpdates = false;
    std::optional<SorrelCore::OperationProgress> m_appUpdateCheckProgress{};
    std::optional<SorrelCore::Timestamp> m_appUpdateCheckStartedAt{};
    std::optional<std::string> m_lastAppUpdateCheckFailureReason{};

    // Startup items
    std::vector<SorrelCore::StartupItem> m_startupItems{};
    bool m_isLoadingStartupItems = false;
    std::optional<SorrelCore::OperationProgress> m_startupItemsProgress{};
    std::optional<SorrelCore::Timestamp> m_startupItemsStartedAt{};

    // Malware
    std::vector<SorrelCore::MalwareFinding> m_malwareFindings{};
    bool m_isScanningForMalware = false;
    std::optional<SorrelCore::OperationProgress> m_malwareScanProgress{};
    std::optional<SorrelCore::Timestamp> m_malwareScanStartedAt{};

    // Security audit
    std::vector<SorrelCore::SecurityFinding> m_securityFindings{};
    bool m_isRunningSecurityAudit = false;
    std::optional<SorrelCore::OperationProgress> m_securityAuditProgress{};
    std::optional<SorrelCore::Timestamp> m_securityAuditStartedAt{};
    bool m_lastSecurityAuditFailed = false;

    // Permission audit (absent until the first successful audit)
    std::optional<SorrelCore::PermissionAuditReport> m_permissionAuditReport{};
    bool m_isRunningPermissionAudit = false;
    std::optional<SorrelCore::OperationProgress> m_permissionAuditProgress{};
    std::optional<SorrelCore::Timestamp> m_permissionAuditStartedAt{};

    // Organiser
    std::optional<SorrelCore::OrganisationPlan> m_organisationPlan{};
    bool m_isPlanningOrganisation = false;
    std::optional<SorrelCore::OperationProgress> m_organisationPlanProgress{};
    std::optional<SorrelCore::Timestamp> m_organisationPlanStartedAt{};
    bool m_isOrganising = false;

    // Archive
    std::vector<SorrelCore::ArchiveCandidate> m_archiveCandidates{};
    bool m_isFindingArchiveCandidates = false;
    std::optional<SorrelCore::OperationProgress> m_archiveCandidatesProgress{};
    std::optional<SorrelCore::Timestamp> m_archiveCandidatesStartedAt{};
    std::vector<SorrelCore::ArchiveEntry> m_archiveEntries{};
    bool m_isArchiving = false;
    std::optional<std::string> m_lastArchiveFailureReason{};

    // Storage map
    std::vector<SorrelCore::StorageBreakdownEntry> m_storageBreakdown{};
    bool m_isLoadingStorageBreakdown = false;
    std::optional<SorrelCore::OperationProgress> m_storageBreakdownProgress{};
    std::optional<SorrelCore::Timestamp> m_storageBreakdownStartedAt{};
    std::optional<std::filesystem::path> m_storageBreakdownLocation{};
    // Counts the storage-map loads started; only the newest may write its result.
    std::uint64_t m_storageBreakdownGeneration = 0;

    // Scheduler
    std::vector<SorrelPersistence::ScheduledTask> m_scheduledTasks{};
    std::shared_ptr<TaskHandle> m_schedulerLoopTask{};
    std::shared_ptr<void> m_externalDriveObserver{};
    // What a batch does with a scan task that finds a scan running.
    enum class ScanCollision { skip, wait };
    void runSchedulerCycle(const std::shared_ptr<TaskHandle> &loop);
    void runScheduledBatch(
        std::function<bool(const SorrelPersistence::ScheduledTask &, SorrelCore::Timestamp)> select,
        ScanCollision collision, std::function<void()> done);
    void runScheduledTasksInTurn(
        std::shared_ptr<const std::vector<SorrelPersistence::ScheduledTask>> tasks,
        std::size_t index, SorrelCore::Timestamp batchTime, ScanCollision collision,
        std::function<void()> done);
    void recordScheduledRun(const SorrelPersistence::ScheduledTask &task,
                            SorrelCore::Timestamp batchTime, std::function<void()> done);
    void changeScheduledTasks(std::function<void(SorrelPersistence::ScheduledTaskStore &)> change,
                              std::function<void()> done);
    bool m_schedulerStarted = false;
    bool m_dueCheckRunning = false;
    std::set<SorrelCore::Uuid> m_runningScheduledTaskIDs{};
    std::chrono::nanoseconds m_schedulerLoopPeriod = std::chrono::seconds(300);
    QPointer<SuspendAwareTimer> m_schedulerTimer{};

    // Reports
    std::vector<SorrelPersistence::ReportRecord> m_reports{};
    bool m_isGeneratingReport = false;
    std::optional<std::string> m_lastReportFailureReason{};
    int m_reportGenerations = 0; // generations running; isGeneratingReport while above zero
};

template <typename Result>
void AppEnvironment::runOnWorker(WorkerRegistry::WorkKind kind, std::stop_token caller,
                                 std::function<Result(std::stop_token)> work,
                                 std::function<void(Outcome<Result>)> completion)
{
    m_workers.start(kind, std::move(caller),
                    [this, work = std::move(work),
                     completion = std::move(completion)](std::stop_token stop) mutable {
                        auto outcome = std::make_shared<Outcome<Result>>();
                        try {
                            outcome->value.emplace(work(stop));
                        } catch (...) {
                            outcome->error = std::current_exception();
                        }
                        postToGui([this, completion = std::move(completion), outcome] {
                            m_workers.reapFinished();
                            completion(std::move(*outcome));
                        });
                    });
}

template <typename Result>
void AppEnvironment::runOnDatabaseThread(std::function<Result()> work,
                                         std::function<void(Outcome<Result>)> completion)
{
    m_workers.enqueueSerial([this, work = std::move(work), completion = std::move(completion)] {
        auto outcome = std::make_shared<Outcome<Result>>();
        try {
            outcome->value.emplace(work());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        postToGui([completion, outcome] { completion(std::move(*outcome)); });
    });
}

template <typename Result>
void AppEnvironment::runLongOperation(const LongOperationProperties &properties,
                                      LongWork<Result> work, std::function<void(Result)> onSuccess,
                                      std::function<void()> onFailure, std::function<void()> done,
                                      std::stop_token caller, WorkerRegistry::WorkKind kind)
{
    runLongOperation<Result, int>(
        properties, Prerequisite<int>{},
        [work = std::move(work)](const std::vector<int> &,
                                 const SorrelCore::OperationProgressCallback &progress,
                                 std::stop_token stop) { return work(progress, stop); },
        std::move(onSuccess), std::move(onFailure), std::move(done), std::move(caller), kind);
}

template <typename Result, typename Item>
void AppEnvironment::runLongOperation(const LongOperationProperties &properties,
                                      Prerequisite<Item> prerequisite,
                                      LongWorkWith<Result, Item> work,
                                      std::function<void(Result)> onSuccess,
                                      std::function<void()> onFailure, std::function<void()> done,
                                      std::stop_token caller, WorkerRegistry::WorkKind kind)
{
    (this->*properties.setBusy)(true);
    if (properties.setStartedAt)
        (this->*properties.setStartedAt)(now());

    std::vector<Item> current;
    bool loadFirst = false;
    if (prerequisite.get) {
        current = (this->*prerequisite.get)();
        loadFirst = current.empty();
    }

    std::shared_ptr<ProgressCoalescer<SorrelCore::OperationProgress>> relay;
    SorrelCore::OperationProgressCallback progress;
    if (properties.setProgress) {
        relay = ProgressCoalescer<SorrelCore::OperationProgress>::create(
            this,
            [this, setProgress = properties.setProgress](
                const SorrelCore::OperationProgress &report) { (this->*setProgress)(report); });
        progress = relay->callback();
    }

    runOnWorker<Result>(
        kind, std::move(caller),
        [this, work = std::move(work), progress = std::move(progress), load = prerequisite.load,
         set = prerequisite.set, current = std::move(current),
         loadFirst](std::stop_token stop) mutable {
            if (loadFirst) {
                try {
                    current = load();
                } catch (...) {
                    current.clear();
                }
                postToGui([this, set, loaded = current] { (this->*set)(loaded); });
            }
            return work(current, progress, stop);
        },
        [this, properties, relay, onSuccess = std::move(onSuccess),
         onFailure = std::move(onFailure), done = std::move(done)](Outcome<Result> outcome) {
            if (relay)
                relay->close();
            if (outcome.value) {
                if (onSuccess)
                    onSuccess(std::move(*outcome.value));
            } else if (onFailure) {
                onFailure();
            }
            (this->*properties.setBusy)(false);
            if (properties.setProgress)
                (this->*properties.setProgress)(std::nullopt);
            if (properties.setStartedAt)
                (this->*properties.setStartedAt)(std::nullopt);
            if (done)
                done();
        });
}

} // namespace SorrelApp
