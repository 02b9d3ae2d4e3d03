/*
 * Runs the stored scheduled tasks from four triggers: the scheduler's start, a periodic check, low
 * disk space and a mounted volume. Each trigger hands runScheduledBatch a test for choosing tasks;
 * the batch reloads the list, picks the matching tasks and runs them one after another. A task's
 * end is recorded in the store before the next one begins. Control passes through the done
 * callbacks, so every early exit must call its callback or the chain, and with it the timer loop,
 * stops. Edits go through changeScheduledTasks, which writes on the database thread and then
 * reloads the list.
 */
#include "SorrelApp/state/AppEnvironment.h"

#include "SorrelApp/state/NextRunDate.h"
#include "SorrelApp/state/SuspendAwareTimer.h"
#include "SorrelApp/state/VolumeMountNotifier.h"
#include "core/CleanupCategoryIDs.h"

namespace SorrelApp {

using SorrelCore::Timestamp;
using SorrelPersistence::ScheduledTask;
using SorrelPersistence::ScheduledTaskFrequency;
using SorrelPersistence::ScheduledTaskKind;

namespace {

// Free space below which the onLowDiskSpace tasks run, and how long they then rest.
constexpr std::int64_t lowDiskSpaceThreshold = 5'000'000'000;
// One day: a task that last ran at 10:00 rests until 10:00 the next day, even if space stays low
// throughout.
constexpr std::chrono::seconds lowDiskSpaceRepeatInterval{86'400};

// A task without a next run time is never due; one whose time equals `now` is.
bool isDue(const ScheduledTask &task, Timestamp now)
{
    return task.isEnabled && task.nextRunAt && *task.nextRunAt <= now;
}

bool isLowDiskSpaceTaskReady(const ScheduledTask &task, Timestamp now)
{
    // A last run in the future (the clock set back) gives a negative interval: not ready.
    return task.isEnabled && task.frequency == ScheduledTaskFrequency::onLowDiskSpace &&
           (!task.lastRunAt || now - *task.lastRunAt >= lowDiskSpaceRepeatInterval);
}

// The timestamp is ignored because the event itself is the trigger. The frequency is captured by
// value, as the batch calls the test after an asynchronous reload, when this call is long over.
auto withFrequency(ScheduledTaskFrequency frequency)
{
    return [frequency](const ScheduledTask &task, Timestamp) {
        return task.isEnabled && task.frequency == frequency;
    };
}

} // namespace

void AppEnvironment::startScheduler(std::function<void()> done)
{
    // Guarded from the first line: a second call while the login tasks run must not run them
    // again nor start a second loop.
    if (m_schedulerStarted) {
        // The second caller is answered at once, even while the first call's login tasks still
        // run.
        if (done)
            done();
        return;
    }
    m_schedulerStarted = true;
    runLoginTasks([this, done = std::move(done)] {
        installExternalDriveObserver();
        auto loop = std::make_shared<TaskHandle>();
        // Must exist before the first cycle, whose end starts it.
        m_schedulerTimer = new SuspendAwareTimer(this);
        connect(m_schedulerTimer, &SuspendAwareTimer::timeout, this,
                [this, loop] { runSchedulerCycle(loop); });
        // The timer's connection and every cycle share this handle, so a stop requested through it
        // ends the loop.
        setSchedulerLoopTask(loop);
        // The first check comes now, not after one period; `done` does not wait for its tasks.
        runSchedulerCycle(loop);
        if (done)
            done();
    });
}

void AppEnvironment::runSchedulerCycle(const std::shared_ptr<TaskHandle> &loop)
{
    if (loop->stop.stop_requested())
        return;
    // The next wait starts only when this cycle has ended, however long its tasks take.
    runDueScheduledTasks([this, loop] {
        // Low disk space is checked after the due tasks have ended, so it sees the free space they
        // left. The stop is tested again afterwards because it may have been requested while the
        // tasks ran.
        runLowDiskSpaceTasks([this, loop] {
            if (!loop->stop.stop_requested())
                m_schedulerTimer->start(m_schedulerLoopPeriod);
        });
    });
}

void AppEnvironment::runDueScheduledTasks(std::function<void()> done)
{
    // In low power mode nothing is run or recorded, so due tasks stay due for a later check. A
    // check that overlaps another ends at once.
    if (lowPowerModeProvider()() || m_dueCheckRunning) {
        if (done)
            done();
        return;
    }
    // Set before the batch starts: without a store the batch can end inside the call, and setting
    // the flag afterwards would leave it on for good.
    m_dueCheckRunning = true;
    runScheduledBatch(isDue, ScanCollision::skip, [this, done = std::move(done)] {
        m_dueCheckRunning = false;
        if (done)
            done();
    });
}

void AppEnvironment::runLowDiskSpaceTasks(std::function<void()> done)
{
    if (lowPowerModeProvider()()) {
        if (done)
            done();
        return;
    }
    const std::optional<std::int64_t> freeSpace = availableDiskSpaceProvider()();
    // Unknown free space counts as enough. Exactly 5,000,000,000 bytes runs nothing; one byte less
    // does.
    if (!freeSpace || *freeSpace >= lowDiskSpaceThreshold) {
        if (done)
            done();
        return;
    }
    runScheduledBatch(isLowDiskSpaceTaskReady, ScanCollision::skip, std::move(done));
}

void AppEnvironment::runLoginTasks(std::function<void()> done)
{
    // Low power mode is not consulted here, unlike in the periodic checks.
    runScheduledBatch(withFrequency(ScheduledTaskFrequency::onLogin), ScanCollision::wait,
                      std::move(done));
}

void AppEnvironment::runExternalDriveTasks(std::function<void()> done)
{
    runScheduledBatch(withFrequency(ScheduledTaskFrequency::onExternalDriveAttach),
                      ScanCollision::wait, std::move(done));
}

void AppEnvironment::installExternalDriveObserver()
{
    if (externalDriveObserver())
        return;
    // The connection holds only a raw pointer; the notifier lives on through the shared pointer
    // handed over below.
    auto notifier = std::make_shared<VolumeMountNotifier>();
    connect(notifier.get(), &VolumeMountNotifier::volumeMounted, this,
            [this] { handleExternalDriveMount(); });
    setExternalDriveObserver(std::move(notifier));
}

void AppEnvironment::handleExternalDriveMount()
{
    runExternalDriveTasks();
}

void AppEnvironment::runScheduledBatch(std::function<bool(const ScheduledTask &, Timestamp)> select,
                                       ScanCollision collision, std::function<void()> done)
{
    reloadScheduledTasks([this, select = std::move(select), collision, done = std::move(done)] {
        // One time serves the whole batch: at 12:00, tasks due at 11:00 and 12:00 are chosen and
        // one due at 12:05 is not. Both are recorded with 12:00, even if the second starts at
        // 12:20.
        const Timestamp batchTime = now();
        // A copy, because recording each run reloads the state's list while the batch is still
        // going through it.
        auto chosen = std::make_shared<std::vector<ScheduledTask>>();
        for (const ScheduledTask &task : scheduledTasks()) {
            if (select(task, batchTime))
                chosen->push_back(task);
        }
        runScheduledTasksInTurn(std::move(chosen), 0, batchTime, collision, done);
    });
}

void AppEnvironment::runScheduledTasksInTurn(
    std::shared_ptr<const std::vector<ScheduledTask>> tasks, std::size_t index, Timestamp batchTime,
    ScanCollision collision, std::function<void()> done)
{
    // Also the way out for a batch that chose nothing.
    if (index >= tasks->size()) {
        if (done)
            done();
        return;
    }
    const ScheduledTask &task = (*tasks)[index];
    // Holds the shared list, which keeps the tasks alive across the asynchronous steps.
    auto next = [this, tasks, index, batchTime, collision, done] {
        runScheduledTasksInTurn(tasks, index + 1, batchTime, collision, done);
    };
    // Only scans collide; reports and cleanups run beside a scan.
    if (task.kind != ScheduledTaskKind::scan || !isScanning()) {
        runScheduledTask(task, batchTime, std::move(next));
        return;
    }
    // A scheduled scan never runs beside another scan: the running one (perhaps the user's)
    // keeps the Cancel button. A periodic check leaves the task unrecorded, so it stays due and
    // runs at a later check; a login or drive batch has no later check and waits instead.
    if (collision == ScanCollision::skip) {
        next();
        return;
    }
    // Shared so that the slot can disconnect itself: the connection is known only once connect()
    // has returned.
    auto waiting = std::make_shared<QMetaObject::Connection>();
    *waiting = connect(&m_scanning, &LongOperationSignals::changed, this,
                       [this, waiting, task, batchTime, next] {
                           // The signal also comes for each progress report, so most calls end
                           // here.
                           if (isScanning())
                               return;
                           // Disconnected before the task starts, or the end of its own scan would
                           // start it again.
                           disconnect(*waiting);
                           runScheduledTask(task, batchTime, next);
                       });
}

void AppEnvironment::runScheduledTask(ScheduledTask task, Timestamp batchTime,
                                      std::function<void()> done)
{
    // Every trigger skips a task whose work is still running.
    if (m_runningScheduledTaskIDs.contains(task.id)) {
        // Nothing is recorded here; the run already going does that.
        if (done)
            done();
        return;
    }
    m_runningScheduledTaskIDs.insert(task.id);
    auto record = [this, task, batchTime, done = std::move(done)] {
        // The ID is released only after the run is recorded and the list reloaded; until then
        // other triggers skip the task.
        recordScheduledRun(task, batchTime, [this, id = task.id, done] {
            m_runningScheduledTaskIDs.erase(id);
            if (done)
                done();
        });
    };

    switch (task.kind) {
    case ScheduledTaskKind::scan:
        // A scan task without a category is a Smart Scan.
        if (!task.categoryID)
            runSmartScan(std::move(record));
        // Any other text names no category and runs no scan.
        else if (SorrelCore::isCleanupCategoryID(*task.categoryID))
            scanCategory(*task.categoryID, std::move(record));
        else
            record();
        return;
    case ScheduledTaskKind::report:
        // For a report task the category field holds the text of a report kind. Missing or unknown
        // text writes no report, but the run is still recorded.
        if (const auto kind = task.categoryID
                                  ? SorrelCore::fromText<SorrelCore::ReportKind>(*task.categoryID)
                                  : std::nullopt) {
            // The callback ignores the report, so a failed generation is recorded as a run too.
            generateReport(*kind, SorrelCore::ReportFormat::json,
                           [record = std::move(record)](auto &&) { record(); });
            return;
        }
        record();
        return;
    case ScheduledTaskKind::cleanup:
        // Cleanup always waits for the user's review; the run is recorded all the same.
        record();
        return;
    }
}

void AppEnvironment::recordScheduledRun(const ScheduledTask &task, Timestamp batchTime,
                                        std::function<void()> done)
{
    // Without a store there is nothing to mark; the reload empties the list.
    if (!scheduledTaskStore()) {
        reloadScheduledTasks(std::move(done));
        return;
    }
    // A failed mark leaves the task due, so it runs again at the next check.
    changeScheduledTasks([id = task.id, batchTime, next = nextRunDate(batchTime, task.frequency)](
                             auto &store) { store.markRun(id, batchTime, next); },
                         std::move(done));
}

void AppEnvironment::reloadScheduledTasks(std::function<void()> done)
{
    if (!scheduledTaskStore()) {
        setScheduledTasks({});
        if (done)
            done();
        return;
    }
    runOnDatabaseThread<std::vector<ScheduledTask>>(
        [store = scheduledTaskStore()] { return store->all(); },
        [this, done = std::move(done)](Outcome<std::vector<ScheduledTask>> outcome) {
            // A failed read also empties the list, so a batch waiting for it chooses nothing.
            setScheduledTasks(outcome.value ? std::move(*outcome.value)
                                            : std::vector<ScheduledTask>{});
            if (done)
                done();
        });
}

void AppEnvironment::changeScheduledTasks(
    std::function<void(SorrelPersistence::ScheduledTaskStore &)> change, std::function<void()> done)
{
    if (!scheduledTaskStore()) {
        if (done)
            done();
        return;
    }
    runOnDatabaseThread<bool>(
        [store = scheduledTaskStore(), change = std::move(change), retry = m_deps.databaseRetry] {
            try {
                SorrelPersistence::retryWhileBusy(retry, [&] { change(*store); });
            } catch (...) {
                // The reload shows what the store really holds.
            }
            // Means only that the attempt ended; the list is reloaded whether or not the change
            // succeeded.
            return true;
        },
        [this, done = std::move(done)](Outcome<bool>) { reloadScheduledTasks(done); });
}

void AppEnvironment::addScheduledTask(ScheduledTaskKind kind, std::optional<std::string> categoryID,
                                      ScheduledTaskFrequency frequency, std::function<void()> done)
{
    ScheduledTask task{.id = SorrelCore::Uuid::generate(),
                       .kind = kind,
                       .categoryID = std::move(categoryID),
                       .frequency = frequency,
                       .isEnabled = true,
                       .lastRunAt = std::nullopt,
                       .nextRunAt = nextRunDate(now(), frequency)};
    changeScheduledTasks([task](auto &store) { store.save(task); }, std::move(done));
}

void AppEnvironment::setScheduledTaskEnabled(ScheduledTask task, bool enabled,
                                             std::function<void()> done)
{
    // The next run time is kept as the caller had it, so a task enabled after that time has passed
    // is due at the next check.
    task.isEnabled = enabled;
    changeScheduledTasks([task](auto &store) { store.save(task); }, std::move(done));
}

void AppEnvironment::deleteScheduledTask(SorrelCore::Uuid id, std::function<void()> done)
{
    // A run already under way is not stopped.
    changeScheduledTasks([id](auto &store) { store.remove(id); }, std::move(done));
}

void AppEnvironment::setSchedulerLoopPeriod(std::chrono::nanoseconds period)
{
    // Applies from the next wait; one already running keeps its period.
    m_schedulerLoopPeriod = period;
}

} // namespace SorrelApp
