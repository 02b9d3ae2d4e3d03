#pragma once

// AppEnvironment's operations are defined one group per source file beside this header:
//   AppEnvironment.cpp              construction, worker plumbing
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
#include "SorrelApp/state/LongOperation.h"
#include "SorrelApp/state/ProgressCoalescer.h"
#include "SorrelApp/state/QuarantineListing.h"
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
#include <variant>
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

// The children of one folder, as the storage map shows them.
struct StorageBreakdown
{
    using Entries = std::vector<SorrelCore::StorageBreakdownEntry>;

    // Shared, never null: the screen's views keep the list without a copy of their own, since
    // a folder may have hundreds of thousands of children.
    std::shared_ptr<const Entries> entries = std::make_shared<const Entries>();
    // The folder they are the children of; absent before the first load ends.
    std::optional<std::filesystem::path> location;

    // Equal when their entries and their folders are.
    friend bool operator==(const StorageBreakdown &a, const StorageBreakdown &b)
    {
        return *a.entries == *b.entries && a.location == b.location;
    }
};

// The one state object of the application. Lives on the GUI thread: its properties are read
// and written there only, and every operation starts there and calls its `done` callback
// there, after its busy flags are cleared. Engine work runs on the worker threads of one
// registry; results come back by queued calls guarded by a QPointer, progress is coalesced,
// and no GUI-thread code ever waits for a worker (except shutdown, which waits for the steps
// that move files).
//
// Each long operation keeps its result, busy flag, progress and start time in one
// LongOperation, whose one change signal screens connect to; the accessors named after the
// properties read it. When two runs of one operation overlap, the newest run's result stands
// and the busy state lasts until the last run ends (see LongOperation).
class AppEnvironment final : public QObject
{
    Q_OBJECT

public:
    using AvailableDiskSpaceProvider = std::function<std::optional<std::int64_t>()>;
    using LowPowerModeProvider = std::function<bool()>;
    using Clock = std::function<SorrelCore::Timestamp()>;

    // What the state object is built from: the composition root's choices, or a test's fakes.
    struct Dependencies
    {
        std::shared_ptr<const SorrelCore::ScanEngine> scanEngine{};
        std::shared_ptr<const SorrelCore::SafetyEngine> safetyEngine{};
        std::shared_ptr<const SorrelCore::QuarantineEngine> quarantineEngine{};
        std::shared_ptr<const SorrelCore::DuplicateEngine> duplicateEngine{};
        std::shared_ptr<const SorrelCore::PhotoSimilarityEngine> photoSimilarityEngine{};
        std::shared_ptr<const SorrelCore::MalwareScanner> malwareScanner{};
        std::shared_ptr<const SorrelCore::SecurityAuditor> securityAuditor{};
        std::shared_ptr<const SorrelCore::PermissionAuditor> permissionAuditor{};
        std::shared_ptr<const SorrelCore::ReportGenerator> reportGenerator{};
        std::shared_ptr<const SorrelCore::AppInventoryEngine> appInventoryEngine{};
        std::shared_ptr<const SorrelCore::AppLeftoverEngine> appLeftoverEngine{};
        std::shared_ptr<const SorrelCore::AppUpdateEngine> appUpdateEngine{};
        std::shared_ptr<const SorrelCore::StartupItemEngine> startupItemEngine{};
        std::shared_ptr<const SorrelCore::FileOrganiserEngine> fileOrganiserEngine{};
        std::shared_ptr<const SorrelCore::ArchiveEngine> archiveEngine{};
        std::shared_ptr<const SorrelCore::StorageMapEngine> storageMapEngine{};
        std::shared_ptr<ExclusionsStore> exclusionsStore{};
        // The stores may be absent (the composition root always gives them; their operations
        // fail while the database cannot be opened).
        std::shared_ptr<SorrelPersistence::ScanHistoryStore> scanHistoryStore{};
        std::shared_ptr<SorrelPersistence::QuarantineStore> quarantineStore{};
        std::shared_ptr<SorrelPersistence::AuditLogStore> auditLogStore{};
        std::shared_ptr<SorrelPersistence::ScheduledTaskStore> scheduledTaskStore{};
        std::shared_ptr<SorrelPersistence::ReportStore> reportStore{};
        // The items the quarantine folder tells of itself, listed (to be looked at only) when
        // the quarantine store cannot be read; absent: none.
        DescribedQuarantineItems describedQuarantineItems{};
        AvailableDiskSpaceProvider availableDiskSpaceProvider{};
        // How the database thread's writes are tried again while another connection holds the
        // file (the defaults unless given).
        SorrelPersistence::BusyRetry databaseRetry{};
        LowPowerModeProvider lowPowerModeProvider{};
        Clock clock{}; // the current time of the operations
    };

    // Keeps what it is given; builds, opens and loads nothing. Throws std::invalid_argument
    // when an engine, the exclusions store, a provider or the clock is missing (the stores may
    // be absent).
    explicit AppEnvironment(Dependencies dependencies, QObject *parent = nullptr);
    // Calls shutdown().
    ~AppEnvironment() override;

    // Stops every cancellable step (scans and searches), waits for the steps that move files
    // and for the queued database writes, and joins every worker thread. Called when the
    // application is about to quit and by the destructor. Results that arrive afterwards are
    // applied as usual while the object lives.
    void shutdown();

    // Fixed references, of the types in Dependencies, set by the constructor and never changed.
    // Stores are null when absent.
    const auto &scanEngine() const { return m_deps.scanEngine; }
    const auto &safetyEngine() const { return m_deps.safetyEngine; }
    const auto &quarantineEngine() const { return m_deps.quarantineEngine; }
    const auto &duplicateEngine() const { return m_deps.duplicateEngine; }
    const auto &photoSimilarityEngine() const { return m_deps.photoSimilarityEngine; }
    const auto &malwareScanner() const { return m_deps.malwareScanner; }
    const auto &securityAuditor() const { return m_deps.securityAuditor; }
    const auto &permissionAuditor() const { return m_deps.permissionAuditor; }
    const auto &reportGenerator() const { return m_deps.reportGenerator; }
    const auto &appInventoryEngine() const { return m_deps.appInventoryEngine; }
    const auto &appLeftoverEngine() const { return m_deps.appLeftoverEngine; }
    const auto &appUpdateEngine() const { return m_deps.appUpdateEngine; }
    const auto &startupItemEngine() const { return m_deps.startupItemEngine; }
    const auto &fileOrganiserEngine() const { return m_deps.fileOrganiserEngine; }
    const auto &archiveEngine() const { return m_deps.archiveEngine; }
    const auto &storageMapEngine() const { return m_deps.storageMapEngine; }
    ExclusionsStore &exclusionsStore() const { return *m_deps.exclusionsStore; }
    const auto &sharedExclusionsStore() const { return m_deps.exclusionsStore; }
    const auto &scanHistoryStore() const { return m_deps.scanHistoryStore; }
    const auto &quarantineStore() const { return m_deps.quarantineStore; }
    const auto &auditLogStore() const { return m_deps.auditLogStore; }
    const auto &scheduledTaskStore() const { return m_deps.scheduledTaskStore; }
    const auto &reportStore() const { return m_deps.reportStore; }

    // The providers; both may be called from any thread.
    const AvailableDiskSpaceProvider &availableDiskSpaceProvider() const
    {
        return m_deps.availableDiskSpaceProvider;
    }
    const LowPowerModeProvider &lowPowerModeProvider() const { return m_deps.lowPowerModeProvider; }
    // The current time, from the clock given at construction. Any thread.
    SorrelCore::Timestamp now() const { return m_deps.clock(); }

    // The long operations. Each accessor gives the operation's LongOperation, which screens
    // connect to and tests seed; the accessors after it read its parts by the names the
    // properties have.
    using OptionalProgress = std::optional<SorrelCore::OperationProgress>;
    using OptionalTime = std::optional<SorrelCore::Timestamp>;
    // Busy state only: the quarantine step, organising, archiving, report generation.
    using BusyOperation = LongOperation<std::monostate>;

    // Scans; their runs are the two properties below, written as each run's target says.
    LongOperation<std::monostate, SorrelCore::ScanProgress> &scanning() { return m_scanning; }
    bool isScanning() const { return m_scanning.isBusy(); }
    const std::optional<SorrelCore::ScanProgress> &scanProgress() const
    {
        return m_scanning.progress();
    }
    const OptionalTime &scanStartedAt() const { return m_scanning.startedAt(); }

    BusyOperation &quarantining() { return m_quarantining; }
    bool isQuarantining() const { return m_quarantining.isBusy(); }

    using DuplicateGroups = std::vector<SorrelCore::DuplicateGroup>;
    LongOperation<DuplicateGroups> &duplicateFileSearch() { return m_duplicateFileSearch; }
    const DuplicateGroups &duplicateGroups() const { return m_duplicateFileSearch.result(); }
    bool isFindingDuplicateFiles() const { return m_duplicateFileSearch.isBusy(); }
    const OptionalProgress &duplicateFilesProgress() const
    {
        return m_duplicateFileSearch.progress();
    }
    const OptionalTime &duplicateFilesStartedAt() const
    {
        return m_duplicateFileSearch.startedAt();
    }

    using PhotoGroups = std::vector<SorrelCore::PhotoSimilarityGroup>;
    LongOperation<PhotoGroups> &duplicatePhotoSearch() { return m_duplicatePhotoSearch; }
    const PhotoGroups &photoGroups() const { return m_duplicatePhotoSearch.result(); }
    bool isFindingDuplicatePhotos() const { return m_duplicatePhotoSearch.isBusy(); }
    const OptionalProgress &duplicatePhotosProgress() const
    {
        return m_duplicatePhotoSearch.progress();
    }
    const OptionalTime &duplicatePhotosStartedAt() const
    {
        return m_duplicatePhotoSearch.startedAt();
    }

    using InstalledApps = std::vector<SorrelCore::InstalledApp>;
    LongOperation<InstalledApps> &appInventory() { return m_appInventory; }
    const InstalledApps &installedApps() const { return m_appInventory.result(); }
    bool isLoadingInstalledApps() const { return m_appInventory.isBusy(); }
    const OptionalProgress &installedAppsProgress() const { return m_appInventory.progress(); }
    const OptionalTime &installedAppsStartedAt() const { return m_appInventory.startedAt(); }

    using LeftoverGroups = std::vector<SorrelCore::AppLeftoverGroup>;
    LongOperation<LeftoverGroups> &appLeftoverSearch() { return m_appLeftoverSearch; }
    const LeftoverGroups &appLeftoverGroups() const { return m_appLeftoverSearch.result(); }
    bool isFindingAppLeftovers() const { return m_appLeftoverSearch.isBusy(); }
    const OptionalProgress &appLeftoversProgress() const { return m_appLeftoverSearch.progress(); }
    const OptionalTime &appLeftoversStartedAt() const { return m_appLeftoverSearch.startedAt(); }

    // Absent until the first successful check.
    using UpdateCandidates = std::optional<std::vector<SorrelCore::AppUpdateCandidate>>;
    LongOperation<UpdateCandidates> &appUpdateCheck() { return m_appUpdateCheck; }
    const UpdateCandidates &appUpdateCandidates() const { return m_appUpdateCheck.result(); }
    bool isCheckingForAppUpdates() const { return m_appUpdateCheck.isBusy(); }
    const OptionalProgress &appUpdateCheckProgress() const { return m_appUpdateCheck.progress(); }
    const OptionalTime &appUpdateCheckStartedAt() const { return m_appUpdateCheck.startedAt(); }
    // appUpdateCheckFailureText when the last check failed, absent when one starts.
    std::optional<std::string> lastAppUpdateCheckFailureReason() const
    {
        if (!m_appUpdateCheck.lastRunFailed())
            return std::nullopt;
        return appUpdateCheckFailureText;
    }

    using StartupItems = std::vector<SorrelCore::StartupItem>;
    LongOperation<StartupItems> &startupItemListing() { return m_startupItemListing; }
    const StartupItems &startupItems() const { return m_startupItemListing.result(); }
    bool isLoadingStartupItems() const { return m_startupItemListing.isBusy(); }
    const OptionalProgress &startupItemsProgress() const { return m_startupItemListing.progress(); }
    const OptionalTime &startupItemsStartedAt() const { return m_startupItemListing.startedAt(); }

    using MalwareFindings = std::vector<SorrelCore::MalwareFinding>;
    LongOperation<MalwareFindings> &malwareScan() { return m_malwareScan; }
    const MalwareFindings &malwareFindings() const { return m_malwareScan.result(); }
    bool isScanningForMalware() const { return m_malwareScan.isBusy(); }
    const OptionalProgress &malwareScanProgress() const { return m_malwareScan.progress(); }
    const OptionalTime &malwareScanStartedAt() const { return m_malwareScan.startedAt(); }

    using SecurityFindings = std::vector<SorrelCore::SecurityFinding>;
    LongOperation<SecurityFindings> &securityAudit() { return m_securityAudit; }
    const SecurityFindings &securityFindings() const { return m_securityAudit.result(); }
    bool isRunningSecurityAudit() const { return m_securityAudit.isBusy(); }
    const OptionalProgress &securityAuditProgress() const { return m_securityAudit.progress(); }
    const OptionalTime &securityAuditStartedAt() const { return m_securityAudit.startedAt(); }
    // Whether the last security audit failed (cleared when an audit starts), so that a failed
    // audit is never shown as one that found nothing.
    bool lastSecurityAuditFailed() const { return m_securityAudit.lastRunFailed(); }

    // Absent until the first successful audit.
    using PermissionReport = std::optional<SorrelCore::PermissionAuditReport>;
    LongOperation<PermissionReport> &permissionAudit() { return m_permissionAudit; }
    const PermissionReport &permissionAuditReport() const { return m_permissionAudit.result(); }
    bool isRunningPermissionAudit() const { return m_permissionAudit.isBusy(); }
    const OptionalProgress &permissionAuditProgress() const { return m_permissionAudit.progress(); }
    const OptionalTime &permissionAuditStartedAt() const { return m_permissionAudit.startedAt(); }

    using Plan = std::optional<SorrelCore::OrganisationPlan>;
    LongOperation<Plan> &organisationPlanning() { return m_organisationPlanning; }
    const Plan &organisationPlan() const { return m_organisationPlanning.result(); }
    bool isPlanningOrganisation() const { return m_organisationPlanning.isBusy(); }
    const OptionalProgress &organisationPlanProgress() const
    {
        return m_organisationPlanning.progress();
    }
    const OptionalTime &organisationPlanStartedAt() const
    {
        return m_organisationPlanning.startedAt();
    }
    BusyOperation &organising() { return m_organising; }
    bool isOrganising() const { return m_organising.isBusy(); }

    using ArchiveCandidates = std::vector<SorrelCore::ArchiveCandidate>;
    LongOperation<ArchiveCandidates> &archiveCandidateSearch() { return m_archiveCandidateSearch; }
    const ArchiveCandidates &archiveCandidates() const { return m_archiveCandidateSearch.result(); }
    bool isFindingArchiveCandidates() const { return m_archiveCandidateSearch.isBusy(); }
    const OptionalProgress &archiveCandidatesProgress() const
    {
        return m_archiveCandidateSearch.progress();
    }
    const OptionalTime &archiveCandidatesStartedAt() const
    {
        return m_archiveCandidateSearch.startedAt();
    }
    BusyOperation &archiving() { return m_archiving; }
    bool isArchiving() const { return m_archiving.isBusy(); }

    LongOperation<StorageBreakdown> &storageBreakdownLoad() { return m_storageBreakdownLoad; }
    const std::vector<SorrelCore::StorageBreakdownEntry> &storageBreakdown() const
    {
        return *m_storageBreakdownLoad.result().entries;
    }
    // The same list, shared with the views that show it.
    std::shared_ptr<const std::vector<SorrelCore::StorageBreakdownEntry>>
    sharedStorageBreakdown() const
    {
        return m_storageBreakdownLoad.result().entries;
    }
    const std::optional<std::filesystem::path> &storageBreakdownLocation() const
    {
        return m_storageBreakdownLoad.result().location;
    }
    bool isLoadingStorageBreakdown() const { return m_storageBreakdownLoad.isBusy(); }
    const OptionalProgress &storageBreakdownProgress() const
    {
        return m_storageBreakdownLoad.progress();
    }
    const OptionalTime &storageBreakdownStartedAt() const
    {
        return m_storageBreakdownLoad.startedAt();
    }

    BusyOperation &reportGeneration() { return m_reportGeneration; }
    bool isGeneratingReport() const { return m_reportGeneration.isBusy(); }

    // The other tracked properties. Every setter is public (operations and tests seed state
    // through it) and emits the property's change signal: the task handles, scanSaveFailures
    // and archiveEntries only when the new value differs; every other property on every write,
    // equal or not.
    const std::optional<SorrelCore::ScanRun> &latestScanRun() const { return m_latestScanRun; }
    void setLatestScanRun(std::optional<SorrelCore::ScanRun> value);
    const std::map<std::string, SorrelCore::ScanRun> &categoryRuns() const
    {
        return m_categoryRuns;
    }
    void setCategoryRuns(std::map<std::string, SorrelCore::ScanRun> value);
    const std::shared_ptr<TaskHandle> &currentScanTask() const { return m_currentScanTask; }
    void setCurrentScanTask(std::shared_ptr<TaskHandle> value);
    // Why the last run of a scan could not be saved to the scan history, in plain words
    // (failureReason), by scan: the key is the category id, empty for the Smart Scan. A scan's
    // entry goes when it starts again.
    const std::map<std::string, std::string> &scanSaveFailures() const
    {
        return m_scanSaveFailures;
    }
    void setScanSaveFailures(std::map<std::string, std::string> value);
    const std::vector<SorrelCore::QuarantineItem> &quarantineItems() const
    {
        return m_quarantineItems;
    }
    // Why the quarantine store could not be read at the last load, as one sentence in plain
    // words; quarantineItems then holds what the quarantine folder's descriptions tell of, which
    // can be looked at but not restored or erased. nullopt when the store was read.
    const std::optional<std::string> &quarantineReadFailure() const
    {
        return m_quarantineReadFailure;
    }
    // Whether quarantineItems has been set since start, by a read of the list that answered or
    // otherwise. Until then the list is still being read, and its being empty says nothing.
    bool quarantineItemsRead() const { return m_quarantineItemsRead; }
    // Sets both, and quarantineItemsRead (one quarantineItemsChanged).
    void setQuarantineItems(std::vector<SorrelCore::QuarantineItem> value,
                            std::optional<std::string> readFailure = std::nullopt);
    // Sets both from a read of the list, unless a read that began after it is already shown.
    void showQuarantineListing(NumberedQuarantineListing read);
    const std::vector<SorrelCore::ArchiveEntry> &archiveEntries() const { return m_archiveEntries; }
    void setArchiveEntries(std::vector<SorrelCore::ArchiveEntry> value);
    const std::optional<std::string> &lastArchiveFailureReason() const
    {
        return m_lastArchiveFailureReason;
    }
    void setLastArchiveFailureReason(std::optional<std::string> value);
    const std::vector<SorrelPersistence::ScheduledTask> &scheduledTasks() const
    {
        return m_scheduledTasks;
    }
    void setScheduledTasks(std::vector<SorrelPersistence::ScheduledTask> value);
    const std::shared_ptr<TaskHandle> &schedulerLoopTask() const { return m_schedulerLoopTask; }
    void setSchedulerLoopTask(std::shared_ptr<TaskHandle> value);
    const std::shared_ptr<void> &externalDriveObserver() const { return m_externalDriveObserver; }
    void setExternalDriveObserver(std::shared_ptr<void> value);
    const std::vector<SorrelPersistence::ReportRecord> &reports() const { return m_reports; }
    void setReports(std::vector<SorrelPersistence::ReportRecord> value);
    const std::optional<std::string> &lastReportFailureReason() const
    {
        return m_lastReportFailureReason;
    }
    void setLastReportFailureReason(std::optional<std::string> value);

    // Scans
    //
    // Each scan begins a run of scanning() (busy, no progress, started now), runs on a worker
    // as the new currentScanTask, and stores its run whatever its status (a cancelled run
    // included), saves it to the scan history (on the database thread, tried again as
    // databaseRetry says while the file is locked; when it still fails, scanSaveFailures says
    // why), then ends its run and calls `done`. An engine failure stores and saves nothing.
    // Nothing is refused while another scan runs: both run, the busy state lasts until the last
    // ends, and a run is stored (and its save failure kept) only when no newer scan of the same
    // scope (the Smart Scan, or that category) has begun since.
    using ScanOperation = std::function<SorrelCore::ScanRun(
        const SorrelCore::ScanProgressCallback &, std::stop_token)>;
    using ScanCompletion = std::function<void(SorrelCore::ScanRun)>;
    // Every category into latestScanRun; categoryRuns is left alone.
    void runSmartScan(std::function<void()> done = {});
    // One category into categoryRuns[categoryID]; latestScanRun is left alone.
    void scanCategory(const std::string &categoryID, std::function<void()> done = {});
    // The shared sequence of both: `operation` on a worker, `completion` on the GUI thread.
    // `scope` names the scan in scanSaveFailures and among overlapping runs (empty for the
    // Smart Scan, else the category id).
    void performScan(const std::string &scope, ScanOperation operation, ScanCompletion completion,
                     std::function<void()> done = {});
    // Asks the task in currentScanTask to stop; changes no property.
    void cancelScan();
    // Clears isScanning, scanProgress and scanStartedAt.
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
    // store). When the store cannot be read, quarantineReadFailure says why and quarantineItems
    // holds the items the quarantine folder describes, never an empty list that would pass for
    // an empty quarantine. Reads on the database thread.
    void reloadQuarantineItems(std::function<void()> done = {});
    // On success reloads the list, then calls done(nullopt); on failure calls done with the
    // engine's error text (a store's failure in plain words, failureReason) and leaves the list
    // alone.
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
    // storageBreakdownLocation, together. A load stops the loads still running: their results
    // and failures are never stored, and the busy state ends when this one ends.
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

    // A list that an operation needs before its engine call: when the list is empty at the
    // start, the worker loads it (no progress, no flags; an empty list when the load throws),
    // stores it in `list` on the GUI thread, and the engine call gets it. Otherwise the engine
    // call gets the list as it was at the start.
    template <typename Item>
    struct Prerequisite
    {
        LongOperation<std::vector<Item>> *list = nullptr;
        std::function<std::vector<Item>()> load;
    };

    template <typename Result>
    using LongWork =
        std::function<Result(const SorrelCore::OperationProgressCallback &, std::stop_token)>;
    template <typename Result, typename Item>
    using LongWorkWith = std::function<Result(
        const std::vector<Item> &, const SorrelCore::OperationProgressCallback &, std::stop_token)>;

    // What a failed run leaves in the result: the empty value (an empty list, no plan), or the
    // result of the last run that succeeded.
    enum class OnFailure { clear, keep };

    // The pattern of every long operation, in order: on the GUI thread begin a run of
    // `operation` (busy, started now, no progress); run `work` on a worker with a progress
    // callback that reports to the run (coalesced; a report that arrives after the end is
    // dropped); back on the GUI thread complete the run with the result, or as `onFailure`
    // says when the work threw (cancellation included); end the run; then call `done`. Nothing
    // is refused while the same operation runs: the newest run's result stands.
    template <typename Result>
    void runLongOperation(LongOperation<Result> &operation, LongWork<Result> work,
                          OnFailure onFailure, std::function<void()> done = {},
                          std::stop_token caller = {},
                          WorkerRegistry::WorkKind kind = WorkerRegistry::WorkKind::cancellable);

    // The same with a list loaded first when it is empty (see Prerequisite).
    template <typename Result, typename Item>
    void runLongOperation(LongOperation<Result> &operation, Prerequisite<Item> prerequisite,
                          LongWorkWith<Result, Item> work, OnFailure onFailure,
                          std::function<void()> done = {}, std::stop_token caller = {},
                          WorkerRegistry::WorkKind kind = WorkerRegistry::WorkKind::cancellable);

    // The lists that several operations load first when they are empty.
    Prerequisite<SorrelCore::InstalledApp> installedAppsFirst();
    Prerequisite<SorrelCore::StartupItem> startupItemsFirst();

    // The registry of the worker threads (tests look at its thread count).
    WorkerRegistry &workers() { return m_workers; }

signals:
    void latestScanRunChanged();
    void categoryRunsChanged();
    void currentScanTaskChanged();
    void scanSaveFailuresChanged();
    void quarantineItemsChanged();
    void archiveEntriesChanged();
    void lastArchiveFailureReasonChanged();
    void scheduledTasksChanged();
    void schedulerLoopTaskChanged();
    void externalDriveObserverChanged();
    void reportsChanged();
    void lastReportFailureReasonChanged();

private:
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
                                 LongOperation<std::vector<Group>> &search, QuarantineDone done);
    // Restore and erase: the engine step, then a reload on success.
    void runQuarantineItemStep(std::function<void()> step, ErrorDone done);

    Dependencies m_deps;
    const QPointer<AppEnvironment> m_guard{this};
    WorkerRegistry m_workers;
    // The photo thumbnail threads, made with the first thumbnail.
    std::unique_ptr<QThreadPool> m_thumbnailPool;

    LongOperation<std::monostate, SorrelCore::ScanProgress> m_scanning;
    std::optional<SorrelCore::ScanRun> m_latestScanRun{};
    std::map<std::string, SorrelCore::ScanRun> m_categoryRuns{};
    std::shared_ptr<TaskHandle> m_currentScanTask{};
    std::map<std::string, std::string> m_scanSaveFailures{};

    BusyOperation m_quarantining;
    std::vector<SorrelCore::QuarantineItem> m_quarantineItems{};
    std::optional<std::string> m_quarantineReadFailure{};
    bool m_quarantineItemsRead = false;
    // Reads of the quarantine list run on several threads (a reload, and each quarantine, restore
    // and deletion reads the list again): the newest read shown stands, and an older one that
    // comes back after it is dropped.
    std::shared_ptr<std::atomic<std::uint64_t>> m_quarantineReads =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t m_quarantineListingShown = 0;

    LongOperation<DuplicateGroups> m_duplicateFileSearch;
    LongOperation<PhotoGroups> m_duplicatePhotoSearch;
    LongOperation<InstalledApps> m_appInventory{std::equal_to<>()};
    LongOperation<LeftoverGroups> m_appLeftoverSearch;
    LongOperation<UpdateCandidates> m_appUpdateCheck;
    LongOperation<StartupItems> m_startupItemListing;
    LongOperation<MalwareFindings> m_malwareScan;
    LongOperation<SecurityFindings> m_securityAudit;
    LongOperation<PermissionReport> m_permissionAudit;
    LongOperation<Plan> m_organisationPlanning;
    BusyOperation m_organising;
    LongOperation<ArchiveCandidates> m_archiveCandidateSearch{std::equal_to<>()};
    BusyOperation m_archiving;
    std::vector<SorrelCore::ArchiveEntry> m_archiveEntries{};
    std::optional<std::string> m_lastArchiveFailureReason{};
    // A newer load (a folder opened, Back) stops the older: only the newest is ever shown.
    LongOperation<StorageBreakdown> m_storageBreakdownLoad{std::equal_to<>(),
                                                           LongOperationOverlap::newestOnly};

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
    BusyOperation m_reportGeneration;
    std::vector<SorrelPersistence::ReportRecord> m_reports{};
    std::optional<std::string> m_lastReportFailureReason{};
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
void AppEnvironment::runLongOperation(LongOperation<Result> &operation, LongWork<Result> work,
                                      OnFailure onFailure, std::function<void()> done,
                                      std::stop_token caller, WorkerRegistry::WorkKind kind)
{
    runLongOperation<Result, int>(
        operation, Prerequisite<int>{},
        [work = std::move(work)](const std::vector<int> &,
                                 const SorrelCore::OperationProgressCallback &progress,
                                 std::stop_token stop) { return work(progress, stop); },
        onFailure, std::move(done), std::move(caller), kind);
}

template <typename Result, typename Item>
void AppEnvironment::runLongOperation(LongOperation<Result> &operation,
                                      Prerequisite<Item> prerequisite,
                                      LongWorkWith<Result, Item> work, OnFailure onFailure,
                                      std::function<void()> done, std::stop_token caller,
                                      WorkerRegistry::WorkKind kind)
{
    const LongOperationRun run = operation.begin(now());

    std::vector<Item> current;
    bool loadFirst = false;
    if (prerequisite.list) {
        current = prerequisite.list->result();
        loadFirst = current.empty();
    }

    // The operation is the relay's context: its reports stop with it.
    auto relay = ProgressCoalescer<SorrelCore::OperationProgress>::create(
        &operation, [&operation, run](const SorrelCore::OperationProgress &report) {
            operation.report(run, report);
        });

    runOnWorker<Result>(
        kind, std::move(caller),
        [this, work = std::move(work), progress = relay->callback(), load = prerequisite.load,
         list = prerequisite.list, current = std::move(current), loadFirst,
         replaced = run.replaced](std::stop_token stop) mutable {
            // Stopped as the worker is, and when a newer run takes this one's place.
            const EitherStop either(stop, replaced);
            if (loadFirst) {
                try {
                    current = load();
                } catch (...) {
                    current.clear();
                }
                postToGui([list, loaded = current] { list->setResult(loaded); });
            }
            return work(current, progress, either.token());
        },
        [&operation, run, relay, onFailure, done = std::move(done)](Outcome<Result> outcome) {
            relay->close();
            if (outcome.value) {
                operation.complete(
                    run, false, [&outcome](Result &result) { result = std::move(*outcome.value); });
            } else if (onFailure == OnFailure::clear) {
                operation.complete(run, true, [](Result &result) { result = Result{}; });
            } else {
                operation.complete(run, true, {});
            }
            operation.end(run);
            if (done)
                done();
        });
}

} // namespace SorrelApp
