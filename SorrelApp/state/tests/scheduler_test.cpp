/*
 * Drives the scheduler of AppEnvironment through its public calls, with the clock, power mode,
 * free space and scan engine replaced by values the fixture holds. A test adds tasks, moves the
 * clock, starts a check and then reads the stored last and next run times, the recorded scans or
 * the report files. Work ends asynchronously, so runToEnd waits for a completion callback and
 * waitUntil polls where there is none. Tests about overlapping work hold a scan at a gate, look at
 * the state meanwhile and then open it. The engine hook and the test body share the scan records,
 * which are guarded by one mutex.
 */
#include "SorrelApp/state/AppEnvironment.h"

#include "SorrelApp/state/NextRunDate.h"
#include "SorrelApp/state/ReportFile.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "persistence/DatabaseError.h"
#include "testing/TimeZone.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <regex>

namespace SorrelApp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SorrelCore::Timestamp;
using SorrelPersistence::ScheduledTask;
using SorrelPersistence::ScheduledTaskFrequency;
using SorrelPersistence::ScheduledTaskKind;
using SorrelTesting::localTime;
using StateTesting::Gate;
using StateTesting::StateTest;
using StateTesting::waitUntil;

// Supplies an environment whose outside inputs are members of the fixture, so a test changes time,
// power mode or free space by assigning a member. The providers capture this, so an environment
// must not outlive the fixture; the tests keep theirs in local variables.
class SchedulerTest : public StateTest
{
protected:
    SchedulerTest()
    {
        // Records every scan the engine is asked for ("" for a Smart Scan), and how many ran
        // at once at most; `scanGate`, when set, holds each scan until opened.
        fakes.scan->onScan = [this](const std::optional<std::string> &categoryID,
                                    const SorrelCore::ScanProgressCallback &, std::stop_token) {
            {
                std::lock_guard lock(mutex);
                scans.push_back(categoryID.value_or(""));
                // The peak is taken while the scan counts as running: with one scan inside, a
                // second one raises running to 2 and mostAtOnce stays 2 afterwards.
                mostAtOnce = std::max(mostAtOnce, ++running);
            }
            // The lock is released before the gate. Held across it, scansRun would block during a
            // held scan, and a second scan could not be counted as running beside the first.
            if (scanGate)
                scanGate->pass();
            std::lock_guard lock(mutex);
            --running;
            return SorrelCore::ScanRun{.id = SorrelCore::Uuid::generate(),
                                       .startedAt = SorrelCore::now(),
                                       .finishedAt = SorrelCore::now(),
                                       .status = SorrelCore::ScanRunStatus::completed,
                                       .categoryIDs = {},
                                       .items = {}};
        };
    }

    std::unique_ptr<AppEnvironment> makeScheduler(AppEnvironment::Dependencies deps)
    {
        // Read anew at each call, so assigning clock moves time for an environment that already
        // exists.
        deps.clock = [this] { return clock.load(); };
        deps.lowPowerModeProvider = [this] {
            // Counts the power mode queries, which lets the loop test tell how many checks have
            // been made.
            ++powerQueries;
            return lowPower.load();
        };
        deps.availableDiskSpaceProvider = [this] {
            std::lock_guard lock(mutex);
            return freeSpace;
        };
        auto environment = makeEnvironment(std::move(deps));
        // Long enough that a started loop does its first cycle and then stays quiet for the rest
        // of a test; a test that wants more cycles shortens it.
        environment->setSchedulerLoopPeriod(1h);
        return environment;
    }
    std::unique_ptr<AppEnvironment> makeScheduler() { return makeScheduler(dependencies()); }

    // Stores a task as the scheduler screen would, and returns it as stored.
    static ScheduledTask add(AppEnvironment &environment, ScheduledTaskKind kind,
                             std::optional<std::string> categoryID,
                             ScheduledTaskFrequency frequency, bool enabled = true)
    {
        // The list is read only after the completion callback, and back() relies on the new task
        // being the last one. With a database that cannot be opened the list stays empty, so this
        // helper must not be used there.
        EXPECT_TRUE(runToEnd(
            [&](auto done) { environment.addScheduledTask(kind, categoryID, frequency, done); }));
        ScheduledTask task = environment.scheduledTasks().back();
        if (!enabled) {
            EXPECT_TRUE(runToEnd(
                [&](auto done) { environment.setScheduledTaskEnabled(task, false, done); }));
            // The copy was taken while the task was still enabled, so its flag is brought in line
            // by hand.
            task.isEnabled = false;
        }
        return task;
    }

    // The stored task with that id, as the list shows it now.
    static ScheduledTask stored(const AppEnvironment &environment, const SorrelCore::Uuid &id)
    {
        for (const ScheduledTask &task : environment.scheduledTasks()) {
            if (task.id == id)
                return task;
        }
        // An unknown id marks the test as failed but does not end it; the caller goes on with an
        // empty task.
        ADD_FAILURE() << "no task " << id.toText();
        return {};
    }

    std::vector<std::string> scansRun() const
    {
        // Returns a copy made under the lock, so the caller can compare it while scans are still
        // being added.
        std::lock_guard lock(mutex);
        return scans;
    }

    static std::vector<fs::path> reportFiles()
    {
        return SorrelTesting::folderEntries(reportsDirectory());
    }

    // Members are initialised in the order they are declared, so the time zone is set before the
    // initial value of clock is worked out as a local time.
    SorrelTesting::ScopedTimeZone zone{SorrelTesting::berlinTimeZone};
    std::atomic<Timestamp> clock{localTime(2026, 3, 1, 10, 0)};
    std::atomic<bool> lowPower{false};
    std::atomic<int> powerQueries{0};
    // Far above the 5'000'000'000 bytes at which the low-disk test finds the limit, so low-disk
    // tasks stay idle unless a test lowers it. Guarded by mutex, since std::optional is not
    // atomic.
    std::optional<std::int64_t> freeSpace = 100'000'000'000;
    // Must be set before the first scan starts, because the scan hook reads the pointer without a
    // lock. While it is null, scans run straight through.
    std::shared_ptr<Gate> scanGate;

    // Guards freeSpace, scans, running and mostAtOnce; mutable so that the const scansRun can lock
    // it.
    mutable std::mutex mutex;
    std::vector<std::string> scans;
    int running = 0;
    int mostAtOnce = 0;
};

TEST_F(SchedulerTest, AddsEnabledTasksWithTheNextDateOfTheirFrequency)
{
    // The last day of January in a leap year shows how a month is added: 31 February does not
    // exist, so the monthly date falls on 29 February at the same time of day.
    clock = localTime(2024, 1, 31, 10, 0);
    const auto environment = makeScheduler();
    struct Case
    {
        ScheduledTaskFrequency frequency;
        std::optional<Timestamp> nextRunAt;
    };
    // The first three frequencies follow the calendar and get a date; the others wait for an event
    // or for the user and must have none.
    const Case cases[] = {
        {ScheduledTaskFrequency::daily, localTime(2024, 2, 1, 10, 0)},
        {ScheduledTaskFrequency::weekly, localTime(2024, 2, 7, 10, 0)},
        {ScheduledTaskFrequency::monthly, localTime(2024, 2, 29, 10, 0)},
        {ScheduledTaskFrequency::onLowDiskSpace, std::nullopt},
        {ScheduledTaskFrequency::onLogin, std::nullopt},
        {ScheduledTaskFrequency::onExternalDriveAttach, std::nullopt},
        {ScheduledTaskFrequency::beforeShutdown, std::nullopt},
        {ScheduledTaskFrequency::manual, std::nullopt},
    };
    for (const Case &c : cases) {
        // The blank category shows that adding neither trims the text nor turns it into no
        // category. The empty string and nullopt below must stay distinct in the same way.
        const ScheduledTask task = add(*environment, ScheduledTaskKind::scan, "  ", c.frequency);
        EXPECT_EQ(task.nextRunAt, c.nextRunAt) << toText(c.frequency);
        EXPECT_EQ(task.lastRunAt, std::nullopt) << toText(c.frequency);
        EXPECT_TRUE(task.isEnabled) << toText(c.frequency);
        EXPECT_EQ(task.categoryID, "  ") << "kept exactly as given";
    }
    EXPECT_EQ(
        add(*environment, ScheduledTaskKind::report, "", ScheduledTaskFrequency::daily).categoryID,
        "");
    EXPECT_EQ(
        add(*environment, ScheduledTaskKind::report, std::nullopt, ScheduledTaskFrequency::daily)
            .categoryID,
        std::nullopt);
    // Ten tasks by now: the eight cases and the two reports added after them. One fewer must
    // remain after the deletion.
    EXPECT_EQ(environment->scheduledTasks().size(), std::size(cases) + 2);

    const ScheduledTask doomed = environment->scheduledTasks().front();
    ASSERT_TRUE(runToEnd([&](auto done) { environment->deleteScheduledTask(doomed.id, done); }));
    EXPECT_EQ(environment->scheduledTasks().size(), std::size(cases) + 1);
}

TEST_F(SchedulerTest, RunsATaskFromItsNextRunTimeAndRecordsTheCheckTime)
{
    const auto environment = makeScheduler(); // 1 March 2026, 10:00
    const ScheduledTask task =
        add(*environment, ScheduledTaskKind::cleanup, std::nullopt, ScheduledTaskFrequency::daily);
    // Has the same due time as the enabled task, so only its flag can keep it from running in the
    // steps below.
    const ScheduledTask disabled = add(*environment, ScheduledTaskKind::cleanup, std::nullopt,
                                       ScheduledTaskFrequency::daily, false);
    struct Step
    {
        Timestamp now;
        std::optional<Timestamp> lastRunAt;
        std::optional<Timestamp> nextRunAt;
    };
    // The steps build on each other, as the stored dates carry over. One second before 10:00
    // nothing runs, at 10:00 exactly the task does, and at 23:00 it is idle because the next run
    // is already set to 3 March.
    const Step steps[] = {
        {localTime(2026, 3, 2, 9, 59, 59), std::nullopt, localTime(2026, 3, 2, 10, 0)},
        {localTime(2026, 3, 2, 10, 0), localTime(2026, 3, 2, 10, 0), localTime(2026, 3, 3, 10, 0)},
        {localTime(2026, 3, 2, 23, 0), localTime(2026, 3, 2, 10, 0), localTime(2026, 3, 3, 10, 0)},
        // Found due four minutes late: the next run counts from the check.
        {localTime(2026, 3, 3, 10, 4), localTime(2026, 3, 3, 10, 4), localTime(2026, 3, 4, 10, 4)},
    };
    for (const Step &step : steps) {
        clock = step.now;
        ASSERT_TRUE(runToEnd([&](auto done) { environment->runDueScheduledTasks(done); }));
        EXPECT_EQ(stored(*environment, task.id).lastRunAt, step.lastRunAt)
            << SorrelCore::toIso8601(step.now);
        EXPECT_EQ(stored(*environment, task.id).nextRunAt, step.nextRunAt)
            << SorrelCore::toIso8601(step.now);
        EXPECT_EQ(stored(*environment, disabled.id).lastRunAt, std::nullopt)
            << "a disabled task never runs";
    }
}

TEST_F(SchedulerTest, RunsLowDiskSpaceTasksBelowTheThresholdOncePerDay)
{
    const auto environment = makeScheduler();
    const ScheduledTask task = add(*environment, ScheduledTaskKind::cleanup, std::nullopt,
                                   ScheduledTaskFrequency::onLowDiskSpace);
    const ScheduledTask disabled = add(*environment, ScheduledTaskKind::cleanup, std::nullopt,
                                       ScheduledTaskFrequency::onLowDiskSpace, false);
    // A fixed base: the offsets in the steps count from here and not from the step before.
    const Timestamp start = clock;
    struct Step
    {
        const char *name;
        std::optional<std::int64_t> freeSpace;
        std::chrono::seconds after;
        bool lowPower;
        std::optional<Timestamp> lastRunAt;
    };
    // The order matters, because a run changes what later steps expect. The Low Power Mode step
    // and the next one have the same free space, so only the mode holds the task back. After the
    // run at start, 86'399 seconds are too few and 86'400 are enough. Set back to an hour before
    // start, the clock is 90'000 seconds behind the last run, which must not count as a day gone
    // by.
    const Step steps[] = {
        {"exactly at the threshold", 5'000'000'000, 0s, false, std::nullopt},
        {"free space unknown", std::nullopt, 0s, false, std::nullopt},
        {"below, but Low Power Mode", 4'999'999'999, 0s, true, std::nullopt},
        {"just below", 4'999'999'999, 0s, false, start},
        {"a second short of a day later", 1'000, 86'399s, false, start},
        {"a day later", 1'000, 86'400s, false, start + 86'400s},
        {"the clock set back", 1'000, -3600s, false, start + 86'400s},
    };
    for (const Step &step : steps) {
        {
            // The provider reads freeSpace under the same lock, possibly while an environment is
            // at work.
            std::lock_guard lock(mutex);
            freeSpace = step.freeSpace;
        }
        lowPower = step.lowPower;
        clock = start + step.after;
        ASSERT_TRUE(runToEnd([&](auto done) { environment->runLowDiskSpaceTasks(done); }))
            << step.name;
        EXPECT_EQ(stored(*environment, task.id).lastRunAt, step.lastRunAt) << step.name;
        // Low-disk tasks are driven by free space, so a run records its time but must not give the
        // task a date.
        EXPECT_EQ(stored(*environment, task.id).nextRunAt, std::nullopt) << step.name;
        EXPECT_EQ(stored(*environment, disabled.id).lastRunAt, std::nullopt) << step.name;
    }
}

TEST_F(SchedulerTest, RecordsEveryTaskRunWhateverItsWorkGave)
{
    struct Case
    {
        const char *name;
        ScheduledTaskKind kind;
        std::optional<std::string> categoryID;
        ScheduledTaskFrequency frequency;
        std::vector<std::string> scans; // "" for a Smart Scan
        const char *reportFile;         // pattern, or none
    };
    // Most of these requests can do no work: an unsuitable report kind or an unknown category
    // yields neither file nor scan. The run must still be recorded, or a dated task of that sort
    // would stay due at each check.
    const Case cases[] = {
        {"security report",
         ScheduledTaskKind::report,
         "security",
         ScheduledTaskFrequency::daily,
         {},
         "security-[0-9A-F]{8}\\.json"},
        {"report kind in the wrong case",
         ScheduledTaskKind::report,
         "Security",
         ScheduledTaskFrequency::onLogin,
         {},
         nullptr},
        {"report without a kind",
         ScheduledTaskKind::report,
         std::nullopt,
         ScheduledTaskFrequency::daily,
         {},
         nullptr},
        {"report kind without data",
         ScheduledTaskKind::report,
         "appUpdate",
         ScheduledTaskFrequency::weekly,
         {},
         nullptr},
        {"report kind that is a path",
         ScheduledTaskKind::report,
         "../../etc/x",
         ScheduledTaskFrequency::daily,
         {},
         nullptr},
        {"Smart Scan",
         ScheduledTaskKind::scan,
         std::nullopt,
         ScheduledTaskFrequency::monthly,
         {""},
         nullptr},
        {"category scan",
         ScheduledTaskKind::scan,
         "downloads",
         ScheduledTaskFrequency::daily,
         {"downloads"},
         nullptr},
        {"scan of no category",
         ScheduledTaskKind::scan,
         "nope",
         ScheduledTaskFrequency::daily,
         {},
         nullptr},
        {"cleanup",
         ScheduledTaskKind::cleanup,
         "system-junk",
         ScheduledTaskFrequency::onExternalDriveAttach,
         {},
         nullptr},
    };
    for (const Case &c : cases) {
        // An empty home for each case, so that the report written by the first one is not counted
        // in those after it. Declared before the environment, it is destroyed after it.
        SorrelTesting::TempHome caseHome;
        {
            std::lock_guard lock(mutex);
            scans.clear();
        }
        const auto environment = makeScheduler();
        const ScheduledTask task = add(*environment, c.kind, c.categoryID, c.frequency);
        // The clock moves on between adding and running, so the two times cannot be confused. The
        // first case is added at 10:00 and run at 11:00, so its next daily run must be at 11:00
        // the following day. The clock is not set back between cases, so the second is added at
        // 11:00.
        clock = clock.load() + 1h;
        const Timestamp now = clock;
        ASSERT_TRUE(runToEnd([&](auto done) { environment->runScheduledTask(task, now, done); }))
            << c.name;

        const ScheduledTask after = stored(*environment, task.id);
        EXPECT_EQ(after.lastRunAt, now) << c.name;
        EXPECT_EQ(after.nextRunAt, nextRunDate(now, c.frequency)) << c.name;
        EXPECT_EQ(scansRun(), c.scans) << c.name;
        const auto files = reportFiles();
        // An assertion and not an expectation, because files[0] is read next and must exist.
        ASSERT_EQ(files.size(), c.reportFile ? 1u : 0u) << c.name;
        if (c.reportFile) {
            // regex_match has to cover the whole file name, so anything before "security-" or
            // after ".json" fails.
            EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(c.reportFile)))
                << files[0];
            ASSERT_EQ(environment->reports().size(), 1u) << c.name;
            EXPECT_EQ(environment->reports()[0].format, SorrelCore::ReportFormat::json);
        }
        EXPECT_FALSE(fs::exists(caseHome.path() / "etc")) << c.name;
    }
}

TEST_F(SchedulerTest, LowPowerModeStopsTheChecksButNotDriveMounts)
{
    const auto environment = makeScheduler();
    const ScheduledTask due =
        add(*environment, ScheduledTaskKind::cleanup, std::nullopt, ScheduledTaskFrequency::daily);
    const ScheduledTask onMount = add(*environment, ScheduledTaskKind::cleanup, std::nullopt,
                                      ScheduledTaskFrequency::onExternalDriveAttach);
    const ScheduledTask disabled = add(*environment, ScheduledTaskKind::cleanup, std::nullopt,
                                       ScheduledTaskFrequency::onExternalDriveAttach, false);
    lowPower = true;
    // Two days on, to 3 March at 10:00, which is a full day past the daily task's date. Only the
    // power mode can then stop it.
    clock = clock.load() + 48h;
    // Created after the tasks were added, so the changes signalled by adding them are not counted.
    QSignalSpy reloads(environment.get(), &AppEnvironment::scheduledTasksChanged);
    ASSERT_TRUE(runToEnd([&](auto done) { environment->runDueScheduledTasks(done); }));
    EXPECT_EQ(reloads.count(), 0) << "not even a reload";

    environment->handleExternalDriveMount();
    // The mount handler takes no completion callback, so the stored run time is polled instead.
    ASSERT_TRUE(waitUntil([&] { return stored(*environment, onMount.id).lastRunAt.has_value(); }));
    EXPECT_EQ(stored(*environment, onMount.id).lastRunAt, clock.load());
    // The mount must run only the tasks that wait for a drive, and leave the overdue daily one
    // alone.
    EXPECT_EQ(stored(*environment, due.id).lastRunAt, std::nullopt);
    EXPECT_EQ(stored(*environment, disabled.id).lastRunAt, std::nullopt);
}

TEST_F(SchedulerTest, WithoutADatabaseKeepsNothingButStillRunsTheWork)
{
    const auto environment = makeScheduler(withUnopenableDatabase());
    // Makes sure the store really fails; with a working database the checks below would say
    // nothing about this case.
    ASSERT_THROW(environment->scheduledTaskStore()->all(), SorrelPersistence::DatabaseError);
    ASSERT_TRUE(runToEnd([&](auto done) {
        // The completion callback must come even though nothing could be stored, otherwise the
        // caller would wait in vain.
        environment->addScheduledTask(ScheduledTaskKind::scan, std::nullopt,
                                      ScheduledTaskFrequency::daily, done);
    }));
    EXPECT_TRUE(environment->scheduledTasks().empty());

    // Built by hand, since the list that would normally supply a stored task is empty here.
    const ScheduledTask task{.id = SorrelCore::Uuid::generate(),
                             .kind = ScheduledTaskKind::scan,
                             .categoryID = std::nullopt,
                             .frequency = ScheduledTaskFrequency::daily,
                             .isEnabled = true,
                             .lastRunAt = std::nullopt,
                             .nextRunAt = std::nullopt};
    ASSERT_TRUE(
        runToEnd([&](auto done) { environment->runScheduledTask(task, clock.load(), done); }));
    // The scan must run although its result time cannot be recorded in any stored task.
    EXPECT_EQ(scansRun(), std::vector<std::string>{""});
    EXPECT_TRUE(environment->scheduledTasks().empty());
}

TEST_F(SchedulerTest, StartsOnceEvenWhileTheLoginTasksStillRun)
{
    scanGate = std::make_shared<Gate>();
    const auto environment = makeScheduler();
    const ScheduledTask login =
        add(*environment, ScheduledTaskKind::scan, std::nullopt, ScheduledTaskFrequency::onLogin);
    // Both spies exist before the start, so a second loop or observer would show up as a count of
    // 2.
    QSignalSpy loops(environment.get(), &AppEnvironment::schedulerLoopTaskChanged);
    QSignalSpy observers(environment.get(), &AppEnvironment::externalDriveObserverChanged);

    bool firstStarted = false;
    environment->startScheduler([&] { firstStarted = true; });
    // From here the login scan is held at the gate, which keeps the first start unfinished while
    // the next lines look at it.
    ASSERT_TRUE(scanGate->waitForArrivals());
    bool secondEnded = false;
    environment->startScheduler([&] { secondEnded = true; });
    // Checked without running the event loop, so the callback must have been called inside
    // startScheduler itself.
    EXPECT_TRUE(secondEnded) << "a second start ends at once";
    EXPECT_FALSE(environment->schedulerLoopTask()) << "no loop before the login tasks end";
    EXPECT_FALSE(environment->externalDriveObserver());

    scanGate->open();
    ASSERT_TRUE(waitUntil([&] { return firstStarted; }));
    EXPECT_TRUE(environment->schedulerLoopTask());
    EXPECT_TRUE(environment->externalDriveObserver());
    // A start after the first has finished must also end normally, without a new loop, observer or
    // login run; the counts below confirm it.
    EXPECT_TRUE(runToEnd([&](auto done) { environment->startScheduler(done); }));

    EXPECT_EQ(scansRun(), std::vector<std::string>{""}) << "the login task ran once";
    EXPECT_TRUE(stored(*environment, login.id).lastRunAt);
    EXPECT_EQ(loops.count(), 1);
    EXPECT_EQ(observers.count(), 1);
}

TEST_F(SchedulerTest, LoopsAtOnceAndAgainAfterEachPeriod)
{
    {
        const auto environment = makeScheduler(); // a period of an hour
        const ScheduledTask due = add(*environment, ScheduledTaskKind::cleanup, std::nullopt,
                                      ScheduledTaskFrequency::daily);
        // The task was due on 2 March at 10:00 and the clock now shows 11:00, so the very first
        // cycle must find it.
        clock = clock.load() + 25h;
        environment->startScheduler();
        // The first cycle runs without a wait: the due check, then the low-disk check.
        ASSERT_TRUE(waitUntil([&] { return stored(*environment, due.id).lastRunAt.has_value(); }));
        // A cycle asks for the power mode twice, once in each of its two checks, so the second
        // query shows that the low-disk check was reached as well.
        ASSERT_TRUE(waitUntil([&] { return powerQueries >= 2; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(powerQueries, 2) << "the next cycle waits for the period";
    }
    // The block above has destroyed the first environment, so its loop can no longer add to the
    // count once it is reset.
    powerQueries = 0;
    const auto environment = makeScheduler();
    // Set before the start, so that the first wait already uses the short period and not the hour
    // from makeScheduler.
    environment->setSchedulerLoopPeriod(1ms);
    environment->startScheduler();
    // At two queries a cycle, eight of them stand for four cycles.
    EXPECT_TRUE(waitUntil([&] { return powerQueries >= 8; })) << "cycles follow one another";
}

TEST_F(SchedulerTest, NeverRunsAScheduledScanBesideAnotherScan)
{
    scanGate = std::make_shared<Gate>();
    const auto environment = makeScheduler();
    const ScheduledTask due =
        add(*environment, ScheduledTaskKind::scan, std::nullopt, ScheduledTaskFrequency::daily);
    const ScheduledTask onMount = add(*environment, ScheduledTaskKind::scan, "downloads",
                                      ScheduledTaskFrequency::onExternalDriveAttach);
    // Puts the clock at 2 March, 11:00, an hour after the daily scan fell due. It does not move
    // again, so both due checks below see the same time.
    clock = clock.load() + 25h;

    bool userScanEnded = false;
    environment->runSmartScan([&] { userScanEnded = true; });
    // The user's scan is now inside the engine and stays there until the gate opens.
    ASSERT_TRUE(scanGate->waitForArrivals());

    // The due scan is neither run nor recorded; the mount's scan waits for the user's.
    ASSERT_TRUE(runToEnd([&](auto done) { environment->runDueScheduledTasks(done); }));
    EXPECT_EQ(stored(*environment, due.id).lastRunAt, std::nullopt);
    environment->handleExternalDriveMount();
    // Still only the user's scan has reached the engine; the mount's scan is waiting outside it.
    EXPECT_EQ(scanGate->arrivals(), 1);

    // Once open, the gate also lets the later scans through, so it is not needed again.
    scanGate->open();
    ASSERT_TRUE(waitUntil([&] { return stored(*environment, onMount.id).lastRunAt.has_value(); }));
    EXPECT_TRUE(userScanEnded);
    // Since the first check left the next run date untouched, the same call at the same time finds
    // the task due again.
    ASSERT_TRUE(runToEnd([&](auto done) { environment->runDueScheduledTasks(done); }));
    EXPECT_EQ(stored(*environment, due.id).lastRunAt, clock.load()) << "still due, so it ran";
    // The order shows the waiting at work: the user's Smart Scan, then the mount's category scan,
    // then the due Smart Scan.
    EXPECT_EQ(scansRun(), (std::vector<std::string>{"", "downloads", ""}));
    std::lock_guard lock(mutex);
    EXPECT_EQ(mostAtOnce, 1);
}

TEST_F(SchedulerTest, SkipsATaskWhoseWorkIsStillRunning)
{
    scanGate = std::make_shared<Gate>();
    const auto environment = makeScheduler();
    const ScheduledTask due =
        add(*environment, ScheduledTaskKind::scan, std::nullopt, ScheduledTaskFrequency::daily);
    clock = clock.load() + 25h;

    bool firstCheckEnded = false;
    environment->runDueScheduledTasks([&] { firstCheckEnded = true; });
    // The first due check is now held in the middle of its task, so it cannot end before the gate
    // opens.
    ASSERT_TRUE(scanGate->waitForArrivals());

    bool secondCheckEnded = false;
    environment->runDueScheduledTasks([&] { secondCheckEnded = true; });
    // The second check must return at once and not queue up behind the first; its callback has to
    // come before the event loop runs again.
    EXPECT_TRUE(secondCheckEnded) << "one due check at a time";
    bool directRunEnded = false;
    // Goes past the due check and names the task directly, so here it is the task itself that must
    // be recognised as running.
    environment->runScheduledTask(due, clock.load(), [&] { directRunEnded = true; });
    EXPECT_TRUE(directRunEnded) << "the running task is skipped";

    scanGate->open();
    ASSERT_TRUE(waitUntil([&] { return firstCheckEnded; }));
    // Three requests for the same work lead to one scan; the two skipped ones must not be made up
    // for after the gate opens.
    EXPECT_EQ(scansRun().size(), 1u);
    EXPECT_EQ(stored(*environment, due.id).lastRunAt, clock.load());
}

} // namespace
} // namespace SorrelApp
