/*
 * Follows a long operation of the app state through its life: it turns busy, reports progress,
 * stores a result or a failure value and goes idle again. The tests start runs and hold the work
 * at gates to look at the states in between, then wait for a condition to come true. Many runs go
 * through one small helper bound to the duplicate search; others use a local operation object or
 * the worker registry directly. Work functions capture test locals by reference, so those locals
 * have to live until the run has ended.
 */
#include "SorrelApp/state/AppEnvironment.h"

#include "SorrelApp/state/tests/support/StateTesting.h"
#include "core/Errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace SorrelApp {
namespace {

using SorrelCore::OperationProgress;
using StateTesting::ChangeCounter;
using StateTesting::Gate;
using StateTesting::StateTest;
using StateTesting::waitUntil;
using Groups = std::vector<SorrelCore::DuplicateGroup>;

// The ids are fresh on each call, so a test that compares results has to keep the group it made
// and not call this again. The last argument is the id of the first item and so refers to a member
// of the group.
SorrelCore::DuplicateGroup pair()
{
    const SorrelCore::ScanItem a{.id = SorrelCore::Uuid::generate(), .path = "/a"};
    const SorrelCore::ScanItem b{.id = SorrelCore::Uuid::generate(), .path = "/b"};
    return {SorrelCore::Uuid::generate(),
            {a, b},
            SorrelCore::DuplicateMatchMethod::fullContentHash,
            a.id};
}

// A long operation over a work function, storing its groups where the duplicate search does
// (an empty list on failure).
void findGroups(AppEnvironment &state, AppEnvironment::LongWork<Groups> work,
                std::function<void()> done = {}, std::stop_token caller = {})
{
    // Returns while the work may still be held at a gate, so both callables are moved into the run
    // and do not depend on this call's frame. What they capture by reference still belongs to the
    // test.
    state.runLongOperation<Groups>(state.duplicateFileSearch(), std::move(work),
                                   AppEnvironment::OnFailure::clear, std::move(done),
                                   std::move(caller));
}

using LongOperationTest = StateTest;

// One gate stands before the only report and one after it. Each state can thus be checked while
// the worker stands still, whatever the timing of the threads.
TEST_F(LongOperationTest, RunsThroughBusyProgressResultAndIdle)
{
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    Gate beforeReport, afterReport;
    const Groups found{pair()};
    const OperationProgress report{.unitsCompleted = 3, .totalUnits = 7};

    // Filled in by the done callback, to show that busy, progress and start time are already reset
    // when the caller is told of the end.
    bool flagsClearedBeforeDone = false;
    // Made before the run starts, so that it also sees the signal for going busy.
    const ChangeCounter changes(state.duplicateFileSearch());
    findGroups(
        state,
        [&](const SorrelCore::OperationProgressCallback &progress, std::stop_token) {
            beforeReport.pass();
            progress(report);
            afterReport.pass();
            return found;
        },
        [&] {
            flagsClearedBeforeDone = !state.isFindingDuplicateFiles() &&
                                     !state.duplicateFilesProgress() &&
                                     !state.duplicateFilesStartedAt();
        });

    // Running: busy and started, no progress before the first report.
    EXPECT_TRUE(state.isFindingDuplicateFiles());
    EXPECT_TRUE(state.duplicateFilesStartedAt());
    ASSERT_TRUE(beforeReport.waitForArrivals());
    EXPECT_FALSE(state.duplicateFilesProgress());
    beforeReport.open();

    // The report arrives while the engine is still held.
    ASSERT_TRUE(afterReport.waitForArrivals());
    // Arrival at the second gate shows only that the worker has called the callback. The value
    // reaches the state separately, so it has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return state.duplicateFilesProgress().has_value(); }));
    EXPECT_EQ(*state.duplicateFilesProgress(), report);
    afterReport.open();

    ASSERT_TRUE(waitUntil([&] { return !state.isFindingDuplicateFiles(); }));
    EXPECT_EQ(state.duplicateGroups(), found);
    EXPECT_FALSE(state.duplicateFilesProgress());
    EXPECT_FALSE(state.duplicateFilesStartedAt());
    // One signal for going busy and one for going idle; the report in between does not count as a
    // busy change.
    EXPECT_EQ(changes.count(LongOperationSignals::Part::busy), 2);
    // The idle state can be seen before the done callback has run, so this flag is waited for and
    // not read at once.
    ASSERT_TRUE(waitUntil([&] { return flagsClearedBeforeDone; }));
}

// The three throws are a standard exception, the cancellation error and a plain int. The int does
// not derive from std::exception, so a handler for that type alone would let it through.
TEST_F(LongOperationTest, AFailureAfterProgressStoresTheFailureValue)
{
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    state.duplicateFileSearch().setResult({pair()});
    struct Case
    {
        const char *name;
        std::function<void()> fail;
    };
    const Case cases[] = {
        {"an error", [] { throw std::runtime_error("disk gone"); }},
        {"cancellation", [] { throw SorrelCore::CancellationError(); }},
        {"anything", [] { throw 42; }},
    };
    for (const Case &test : cases) {
        // Refilled for each case, because the case before leaves the list empty and the check for
        // emptiness would then prove nothing.
        state.duplicateFileSearch().setResult({pair()});
        ASSERT_TRUE(StateTest::runToEnd([&](std::function<void()> done) {
            findGroups(
                state,
                [&](const SorrelCore::OperationProgressCallback &progress, std::stop_token) {
                    // Reported before the throw, so that the checks below show progress being
                    // cleared on the failure path, not merely never set.
                    progress({.unitsCompleted = 1});
                    test.fail();
                    // Not reached, since each case throws. Without it the lambda would return void
                    // and not fit the work's type.
                    return Groups{};
                },
                done);
        })) << test.name;
        EXPECT_TRUE(state.duplicateGroups().empty()) << test.name;
        EXPECT_FALSE(state.isFindingDuplicateFiles()) << test.name;
        EXPECT_FALSE(state.duplicateFilesProgress()) << test.name;
        EXPECT_FALSE(state.duplicateFilesStartedAt()) << test.name;
    }
}

// Uses the form of the call that takes a list and a loader. The loader is called when the list is
// empty, and the work is handed what the list then holds.
TEST_F(LongOperationTest, LoadsAnEmptyPrerequisiteFirstAndPassesAFilledOneAsItIs)
{
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    const SorrelCore::InstalledApp a{.bundleID = "com.example.a", .appPath = "/Applications/A.app"};
    const SorrelCore::InstalledApp b{.bundleID = "com.example.b", .appPath = "/Applications/B.app"};
    using Apps = std::vector<SorrelCore::InstalledApp>;

    struct Case
    {
        const char *name;
        Apps before;
        std::function<Apps()> load;
        Apps expectedPassed;
        // Tells a list that was loaded from one that was used as it was: 1 for the two empty
        // lists, 0 for the filled one.
        int expectedLoads;
    };
    // Atomic, so that a loader may count on another thread than the one that reads the total.
    std::atomic<int> loads = 0;
    LongOperation<int> operation;
    const Case cases[] = {
        {"empty: loaded",
         {},
         [&] {
             ++loads;
             return Apps{a};
         },
         {a},
         1},
        {"filled: as it is",
         {b},
         [&] {
             ++loads;
             return Apps{a};
         },
         {b},
         0},
        {"failing load: empty, still runs",
         {},
         [&]() -> Apps {
             // Counted before the throw, so the failed attempt still shows as one load. The
             // loader's error does not stop the run: the work is called with an empty list.
             ++loads;
             throw std::runtime_error("no");
         },
         {},
         1},
    };
    for (const Case &test : cases) {
        loads = 0;
        state.appInventory().setResult(test.before);
        // No case expects this app, so the empty list of the third case can only come from the
        // work having run and assigned it.
        Apps passed{SorrelCore::InstalledApp{.bundleID = "unset"}};
        ASSERT_TRUE(StateTest::runToEnd([&](std::function<void()> done) {
            state.runLongOperation<int, SorrelCore::InstalledApp>(
                operation, {.list = &state.appInventory(), .load = test.load},
                [&](const Apps &apps, const SorrelCore::OperationProgressCallback &,
                    std::stop_token) {
                    passed = apps;
                    return 0;
                },
                AppEnvironment::OnFailure::keep, done);
        })) << test.name;
        EXPECT_EQ(passed, test.expectedPassed) << test.name;
        // A loaded list is stored as well as passed on: in the first case the inventory goes from
        // empty to one app.
        EXPECT_EQ(state.installedApps(), test.expectedPassed) << test.name;
        EXPECT_EQ(loads.load(), test.expectedLoads) << test.name;
    }
}

// The work reports in a tight loop, far faster than the state needs to show it, and many reports
// must end up sharing one signal.
TEST_F(LongOperationTest, AFloodOfProgressReportsIsCoalesced)
{
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    const ChangeCounter changes(state.duplicateFileSearch());
    constexpr int reports = 1'000'000;
    ASSERT_TRUE(StateTest::runToEnd([&](std::function<void()> done) {
        findGroups(
            state,
            [](const SorrelCore::OperationProgressCallback &progress, std::stop_token) {
                for (int i = 1; i <= reports; ++i)
                    progress({.unitsCompleted = i, .totalUnits = reports});
                return Groups{};
            },
            done);
    }));
    // Each applied report is one signal, plus the clearing at the start and at the end.
    EXPECT_LT(changes.count(LongOperationSignals::Part::progress), reports / 100);
    // Without a lower bound, a counter that saw no signal at all would pass the check above.
    EXPECT_GE(changes.count(LongOperationSignals::Part::progress), 1);
    EXPECT_FALSE(state.duplicateFilesProgress());
}

TEST_F(LongOperationTest, ProgressAfterTheEndIsDropped)
{
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    // Declared outside the run, because the copy of the callback has to stay callable after the
    // operation has ended.
    SorrelCore::OperationProgressCallback kept;
    ASSERT_TRUE(StateTest::runToEnd([&](std::function<void()> done) {
        findGroups(
            state,
            [&](const SorrelCore::OperationProgressCallback &progress, std::stop_token) {
                kept = progress;
                return Groups{};
            },
            done);
    }));
    // Made after the run has ended, so that the run's own progress signals are not counted.
    const ChangeCounter changes(state.duplicateFileSearch());
    kept({.unitsCompleted = 5});
    // A later operation's completion is posted after the late report and so arrives after it.
    ASSERT_TRUE(StateTest::runToEnd(
        [&](std::function<void()> done) { state.reloadQuarantineItems(done); }));
    EXPECT_EQ(changes.count(LongOperationSignals::Part::progress), 0);
    EXPECT_FALSE(state.duplicateFilesProgress());
}

// Changed by design: an older run that returns last no longer overwrites the newer run's
// result, and the busy state lasts until the last run ends.
TEST_F(LongOperationTest, OverlappingRunsBothRunAndTheNewestStands)
{
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    // A gate for each run lets the test choose the order of the ends: the newer first, then the
    // older.
    Gate first, second;
    const Groups firstGroups{pair()}, secondGroups{pair(), pair()};
    int finished = 0;
    findGroups(
        state,
        [&](const auto &, std::stop_token) {
            first.pass();
            return firstGroups;
        },
        [&] { ++finished; });
    findGroups(
        state,
        [&](const auto &, std::stop_token) {
            second.pass();
            return secondGroups;
        },
        [&] { ++finished; });
    // Both runs are inside their work at the same time, so the second did not wait for the first
    // to finish.
    ASSERT_TRUE(first.waitForArrivals());
    ASSERT_TRUE(second.waitForArrivals());
    second.open();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    // The busy state lasts while the older run still runs.
    EXPECT_TRUE(state.isFindingDuplicateFiles());
    EXPECT_EQ(state.duplicateGroups(), secondGroups);
    first.open();
    // The older run still calls its done callback although its result is dropped, so its caller is
    // not left waiting.
    ASSERT_TRUE(waitUntil([&] { return finished == 2; }));
    EXPECT_FALSE(state.isFindingDuplicateFiles());
    EXPECT_EQ(state.duplicateGroups(), secondGroups);
}

// Calls begin, complete, report and end by hand, without threads, to fix an order that real runs
// would reach only by chance. With either kind of overlap the newest result stands. The kinds
// differ in whether the older run is told to stop and whether it still counts as running.
TEST_F(LongOperationTest, ARunOfANewestOnlyOperationReplacesTheRunsStillGoing)
{
    const SorrelCore::Timestamp now{};
    for (const auto overlap :
         {LongOperationOverlap::sideBySide, LongOperationOverlap::newestOnly}) {
        const bool replaces = overlap == LongOperationOverlap::newestOnly;
        LongOperation<int> operation({}, overlap);
        const LongOperationRun older = operation.begin(now);
        EXPECT_FALSE(older.replaced.stop_requested()) << replaces;
        const LongOperationRun newer = operation.begin(now);
        EXPECT_EQ(older.replaced.stop_requested(), replaces);
        EXPECT_FALSE(newer.replaced.stop_requested()) << replaces;
        // A replaced run leaves the count as soon as the newer begins, not when it ends: two
        // begins give 1 here, against 2 side by side.
        EXPECT_EQ(operation.running(), replaces ? 1 : 2);

        // The function is applied to the stored result only when the run is accepted, and the
        // return value says whether it was. The newer run stores 2.
        EXPECT_TRUE(operation.complete(newer, false, [](int &result) { result = 2; }));
        operation.end(newer);
        EXPECT_EQ(operation.isBusy(), !replaces) << "the older still counts unless replaced";

        // Counting starts once the newer run has ended, so what is counted comes from the older
        // run's late calls alone.
        const ChangeCounter changes(operation);
        // The older run now offers 1 and a failure. Both must be dropped, leaving the result at 2
        // and the failed flag unset.
        EXPECT_FALSE(operation.complete(older, true, [](int &result) { result = 1; }));
        operation.report(older, {.unitsCompleted = 1});
        operation.end(older);
        EXPECT_FALSE(operation.isBusy()) << replaces;
        EXPECT_EQ(operation.result(), 2) << replaces;
        EXPECT_FALSE(operation.lastRunFailed()) << replaces;
        EXPECT_FALSE(operation.progress()) << replaces;
        // Side by side, the older run's end is what turns busy off, which is one signal. A
        // replaced run no longer counted, so its end changes nothing.
        EXPECT_EQ(changes.count(LongOperationSignals::Part::busy), replaces ? 0 : 1);
        EXPECT_EQ(changes.count(LongOperationSignals::Part::result), 0) << replaces;
    }
}

TEST_F(LongOperationTest, TheCallersStopTokenReachesTheWork)
{
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    // Filled first, so that the empty list at the end shows the failure value was stored.
    state.duplicateFileSearch().setResult({pair()});
    std::stop_source caller;
    Gate gate;
    bool done = false;
    findGroups(
        state,
        [&](const auto &, std::stop_token stop) {
            // With a token, pass returns false when the stop ends the wait. This gate is never
            // opened, so a token that did not reach the work would leave the run held and the wait
            // below would fail.
            if (!gate.pass(stop))
                throw SorrelCore::CancellationError();
            return Groups{pair()};
        },
        [&] { done = true; }, caller.get_token());
    ASSERT_TRUE(gate.waitForArrivals());
    caller.request_stop();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(state.duplicateGroups().empty());
}

// Holds one run of each kind at a gate and then destroys the environment. The cancellable one has
// to be stopped, while the file-moving one has to be waited for, so that a move is not cut off
// halfway.
TEST_F(LongOperationTest, ShutdownStopsSearchesAndWaitsForFileMovingSteps)
{
    auto environment = makeEnvironment();
    Gate search, move;
    std::atomic<bool> searchStopped = false, moveFinished = false;
    environment->runOnWorker<int>(
        WorkerRegistry::WorkKind::cancellable, {},
        [&](std::stop_token stop) {
            // Nothing opens this gate, so the search gets past it only through the stop that
            // shutdown requests.
            searchStopped = !search.pass(stop);
            return 0;
        },
        [](auto) {});
    environment->runOnWorker<int>(
        WorkerRegistry::WorkKind::fileMoving, {},
        [&](std::stop_token stop) {
            // File-moving work gets a token with no stop source behind it, so nothing can ask it
            // to stop and the gate below waits until it is opened.
            EXPECT_FALSE(stop.stop_possible());
            move.pass(stop);
            moveFinished = true;
            return 0;
        },
        [](auto) {});
    ASSERT_TRUE(search.waitForArrivals());
    ASSERT_TRUE(move.waitForArrivals());
    EXPECT_EQ(environment->workers().threadCount(), 2u);
    // The move is let go only from another thread: shutdown waits for it.
    std::jthread release([&] { move.open(); });
    environment.reset();
    EXPECT_TRUE(searchStopped);
    // Had shutdown returned without waiting, this could still be false here.
    EXPECT_TRUE(moveFinished);
}

TEST_F(LongOperationTest, FinishedThreadsAreJoined)
{
    const auto environment = makeEnvironment();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(StateTest::runToEnd([&](std::function<void()> done) {
            findGroups(
                *environment, [](const auto &, std::stop_token) { return Groups{}; }, done);
        }));
    }
    // A run can call done shortly before its thread has finished, so a single reaping might miss
    // the last one. It is repeated until the count falls to 0.
    ASSERT_TRUE(waitUntil([&] {
        environment->workers().reapFinished();
        return environment->workers().threadCount() == 0;
    }));
}

} // namespace
} // namespace SorrelApp
