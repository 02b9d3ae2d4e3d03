/*
 * Builds the application's state object, shuts its threads down and writes its tracked properties.
 * Each setter goes through one of two helpers, which store the value before they emit the
 * property's signal, so that a slot reads the new value. Work finished on other threads comes back
 * through postToGui, which queues it for the object's own thread. shutdown can run twice, at
 * application quit and from the destructor, so its steps have to bear repetition.
 */
#include "SorrelApp/state/AppEnvironment.h"

#include <stdexcept>

#include <QCoreApplication>
#include <QMetaObject>

namespace SorrelApp {

namespace {

template <typename Needed>
void require(const Needed &needed, const char *name)
{
    // Works for shared pointers and std::function alike, since both convert to bool; an empty
    // clock gives "AppEnvironment needs a clock".
    if (!needed)
        throw std::invalid_argument(std::string("AppEnvironment needs a ") + name);
}

// Stores the value and notifies, equal or not.
template <typename T, typename Signal>
void assignAndNotify(AppEnvironment *environment, T &field, T value, Signal signal)
{
    field = std::move(value);
    emit(environment->*signal)();
}

// Stores the value; notifies only when it differs from the stored one.
template <typename T, typename Signal>
void assignIfChanged(AppEnvironment *environment, T &field, T value, Signal signal)
{
    // Compared before the move overwrites the old value. Shared pointers compare by address, so a
    // new TaskHandle counts as a change whatever it holds.
    const bool changed = !(field == value);
    field = std::move(value);
    if (changed)
        emit(environment->*signal)();
}

} // namespace

AppEnvironment::AppEnvironment(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    // The checks read m_deps because the parameter has been moved from. The stores and
    // describedQuarantineItems are not checked, so code that uses them must allow for their
    // absence. When a check throws, the destructor does not run.
    require(m_deps.scanEngine, "scan engine");
    require(m_deps.safetyEngine, "safety engine");
    require(m_deps.quarantineEngine, "quarantine engine");
    require(m_deps.duplicateEngine, "duplicate engine");
    require(m_deps.photoSimilarityEngine, "photo similarity engine");
    require(m_deps.malwareScanner, "malware scanner");
    require(m_deps.securityAuditor, "security auditor");
    require(m_deps.permissionAuditor, "permission auditor");
    require(m_deps.reportGenerator, "report generator");
    require(m_deps.appInventoryEngine, "application inventory engine");
    require(m_deps.appLeftoverEngine, "application leftover engine");
    require(m_deps.appUpdateEngine, "application update engine");
    require(m_deps.startupItemEngine, "startup item engine");
    require(m_deps.fileOrganiserEngine, "file organiser engine");
    require(m_deps.archiveEngine, "archive engine");
    require(m_deps.storageMapEngine, "storage map engine");
    require(m_deps.exclusionsStore, "exclusions store");
    require(m_deps.availableDiskSpaceProvider, "free space provider");
    require(m_deps.lowPowerModeProvider, "Low Power Mode provider");
    require(m_deps.clock, "clock");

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
        // clear() drops the decodes that have not started, so waitForDone() waits only for those
        // under way. The pool is null until the first thumbnail is asked for.
        m_thumbnailPool->clear();
        m_thumbnailPool->waitForDone();
    }
    m_workers.shutdown();
}

void AppEnvironment::postToGui(std::function<void()> function)
{
    // Queued even when called from the GUI thread, so the function runs from the event loop and
    // not inside this call. The guard is tested at that later moment, on the object's thread.
    QMetaObject::invokeMethod(
        this,
        [guard = m_guard, function = std::move(function)] {
            if (guard)
                function();
        },
        Qt::QueuedConnection);
}

void AppEnvironment::setLatestScanRun(std::optional<SorrelCore::ScanRun> value)
{
    assignAndNotify(this, m_latestScanRun, std::move(value), &AppEnvironment::latestScanRunChanged);
}

void AppEnvironment::setCategoryRuns(std::map<std::string, SorrelCore::ScanRun> value)
{
    assignAndNotify(this, m_categoryRuns, std::move(value), &AppEnvironment::categoryRunsChanged);
}

void AppEnvironment::setCurrentScanTask(std::shared_ptr<TaskHandle> value)
{
    assignIfChanged(this, m_currentScanTask, std::move(value),
                    &AppEnvironment::currentScanTaskChanged);
}

void AppEnvironment::setScanSaveFailures(std::map<std::string, std::string> value)
{
    assignIfChanged(this, m_scanSaveFailures, std::move(value),
                    &AppEnvironment::scanSaveFailuresChanged);
}

void AppEnvironment::setQuarantineItems(std::vector<SorrelCore::QuarantineItem> value,
                                        std::optional<std::string> readFailure)
{
    // The failure and the read flag are set before the list, because the one signal sent for the
    // list covers all three.
    m_quarantineReadFailure = std::move(readFailure);
    m_quarantineItemsRead = true;
    assignAndNotify(this, m_quarantineItems, std::move(value),
                    &AppEnvironment::quarantineItemsChanged);
}

void AppEnvironment::showQuarantineListing(NumberedQuarantineListing read)
{
    // A reload begun as a screen opened can answer after a restore that began later has shown
    // the list without its item: shown last, it would list the item again.
    if (read.number < m_quarantineListingShown)
        return;
    // With reads numbered 3 and 4, once 4 is shown a late 3 is below it and is dropped, while a 5
    // passes. Direct calls of setQuarantineItems leave this number alone.
    m_quarantineListingShown = read.number;
    setQuarantineItems(std::move(read.listing.items), std::move(read.listing.readFailure));
}

void AppEnvironment::setArchiveEntries(std::vector<SorrelCore::ArchiveEntry> value)
{
    assignIfChanged(this, m_archiveEntries, std::move(value),
                    &AppEnvironment::archiveEntriesChanged);
}

void AppEnvironment::setLastArchiveFailureReason(std::optional<std::string> value)
{
    assignAndNotify(this, m_lastArchiveFailureReason, std::move(value),
                    &AppEnvironment::lastArchiveFailureReasonChanged);
}

void AppEnvironment::setScheduledTasks(std::vector<SorrelPersistence::ScheduledTask> value)
{
    assignAndNotify(this, m_scheduledTasks, std::move(value),
                    &AppEnvironment::scheduledTasksChanged);
}

void AppEnvironment::setSchedulerLoopTask(std::shared_ptr<TaskHandle> value)
{
    assignIfChanged(this, m_schedulerLoopTask, std::move(value),
                    &AppEnvironment::schedulerLoopTaskChanged);
}

void AppEnvironment::setExternalDriveObserver(std::shared_ptr<void> value)
{
    // The assignment gives up this object's reference to the old observer before the signal goes
    // out; passing null releases it without a successor.
    assignAndNotify(this, m_externalDriveObserver, std::move(value),
                    &AppEnvironment::externalDriveObserverChanged);
}

void AppEnvironment::setReports(std::vector<SorrelPersistence::ReportRecord> value)
{
    assignAndNotify(this, m_reports, std::move(value), &AppEnvironment::reportsChanged);
}

void AppEnvironment::setLastReportFailureReason(std::optional<std::string> value)
{
    assignAndNotify(this, m_lastReportFailureReason, std::move(value),
                    &AppEnvironment::lastReportFailureReasonChanged);
}

} // namespace SorrelApp
