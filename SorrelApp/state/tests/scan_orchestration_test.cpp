/*
 * Runs scans through AppEnvironment and checks where each run ends up: a Smart Scan in
 * latestScanRun, a category's scan in categoryRuns under its id, and both in the scan history.
 * Many tests script the scan with a callback and hold it at a gate while they cancel it, overlap
 * it or destroy the state; others use the real engine, or a database that is damaged, locked or
 * cannot be opened. A run is kept in the state even if it cannot be saved, and the reason is then
 * kept for that scan. The busy state lasts from the first start to the last end.
 */
#include "SorrelApp/state/AppEnvironment.h"

#include "SorrelApp/state/tests/support/StateTesting.h"
#include "core/Errors.h"
#include "persistence/Database.h"
#include "persistence/SQLiteScanHistoryStore.h"
#include "scanning/DefaultCategories.h"
#include "scanning/DefaultScanEngine.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace SorrelApp {
namespace {

namespace fs = std::filesystem;

using SorrelCore::ScanRun;
using SorrelCore::ScanRunStatus;
using StateTesting::Gate;
using StateTesting::StateTest;
using StateTesting::waitUntil;

SorrelCore::ScanItem item(const std::string &name)
{
    // A new id on each call, so an item must be kept if it is to be compared with a result later.
    return {.id = SorrelCore::Uuid::generate(), .path = "/tmp/" + name, .displayName = name};
}

ScanRun runOf(const std::optional<std::string> &categoryID, std::vector<SorrelCore::ScanItem> items,
              ScanRunStatus status = ScanRunStatus::completed)
{
    // The end is set equal to the start, so the run counts as finished though no time passes.
    ScanRun run{.id = SorrelCore::Uuid::generate(), .startedAt = SorrelCore::now()};
    run.finishedAt = run.startedAt;
    run.status = status;
    // Without a category the run stands for a Smart Scan and lists two ids; with one it lists that
    // id alone.
    run.categoryIDs = categoryID ? std::vector<std::string>{*categoryID}
                                 : std::vector<std::string>{"downloads", "trash-bin"};
    run.items = std::move(items);
    return run;
}

// The runs the scan history holds, latest first.
std::vector<ScanRun> history(const AppEnvironment &state)
{
    // With -1 the number of runs is not limited.
    return state.scanHistoryStore()->recentRuns(-1);
}

using ScanOrchestrationTest = StateTest;

TEST_F(ScanOrchestrationTest, EachScanStoresItsRunInItsOwnPlaceAndRecordsIt)
{
    fakes.scan->onScan = [](const std::optional<std::string> &categoryID, const auto &,
                            std::stop_token) { return runOf(categoryID, {item("a")}); };
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;

    ASSERT_TRUE(runToEnd([&](std::function<void()> done) { state.runSmartScan(done); }));
    ASSERT_TRUE(state.latestScanRun());
    EXPECT_TRUE(state.categoryRuns().empty());
    // A copy, because the category scans that follow must leave the Smart Scan's run as it is, and
    // the comparison needs the earlier value.
    const ScanRun smart = *state.latestScanRun();

    ASSERT_TRUE(
        runToEnd([&](std::function<void()> done) { state.scanCategory("downloads", done); }));
    EXPECT_EQ(state.latestScanRun(), smart);
    ASSERT_EQ(state.categoryRuns().size(), 1u);
    const ScanRun downloads = state.categoryRuns().at("downloads");
    EXPECT_EQ(downloads.categoryIDs, std::vector<std::string>{"downloads"});

    ASSERT_TRUE(
        runToEnd([&](std::function<void()> done) { state.scanCategory("trash-bin", done); }));
    // The second category is added beside the first and does not replace it.
    EXPECT_EQ(state.categoryRuns().at("downloads"), downloads);
    EXPECT_EQ(state.categoryRuns().size(), 2u);

    const std::vector<ScanRun> recorded = history(state);
    ASSERT_EQ(recorded.size(), 3u);
    // Compared as a set, since it matters that all three runs are there and not in which order
    // they come back.
    std::set<SorrelCore::Uuid> ids;
    for (const ScanRun &run : recorded)
        ids.insert(run.id);
    EXPECT_EQ(ids, (std::set<SorrelCore::Uuid>{smart.id, downloads.id,
                                               state.categoryRuns().at("trash-bin").id}));
    EXPECT_FALSE(state.isScanning());
    EXPECT_FALSE(state.scanProgress());
    EXPECT_FALSE(state.scanStartedAt());
}

TEST_F(ScanOrchestrationTest, AFailedScanStoresAndRecordsNothing)
{
    // The real engine refuses an id that names no category.
    auto deps = dependencies();
    deps.scanEngine = std::make_shared<SorrelScanning::DefaultScanEngine>(
        SorrelScanning::makeDefaultCategories(), deps.exclusionsStore->excludedPathsProvider());
    const auto environment = makeEnvironment(deps);
    AppEnvironment &state = *environment;
    const StateTesting::ChangeCounter changes(state.scanning());
    // A scan that fails must still call its completion, or this wait would not succeed.
    ASSERT_TRUE(runToEnd([&](std::function<void()> done) { state.scanCategory("nope", done); }));
    // One change up and one down: the flag has to come down after a failure too.
    EXPECT_EQ(changes.count(LongOperationSignals::Part::busy), 2);
    EXPECT_FALSE(state.isScanning());
    EXPECT_TRUE(state.categoryRuns().empty());
    EXPECT_FALSE(state.latestScanRun());
    EXPECT_TRUE(history(state).empty());
}

TEST_F(ScanOrchestrationTest, CancellingKeepsAndRecordsThePartialRun)
{
    Gate gate;
    const SorrelCore::ScanItem found = item("found");
    fakes.scan->onScan = [&](const std::optional<std::string> &categoryID,
                             const SorrelCore::ScanProgressCallback &progress,
                             std::stop_token stop) {
        // Progress is reported before the gate, so there is something to see while the scan is
        // held.
        progress({.categoryID = "downloads", .itemsFound = 1, .unitsExamined = 10});
        // The gate lets the scan through with true when it is opened, and with false when a stop
        // is requested. This test never opens it, so the scan can only go on by being cancelled,
        // and the item named "later" must not turn up in the result.
        if (gate.pass(stop))
            return runOf(categoryID, {found, item("later")});
        return runOf(categoryID, {found}, ScanRunStatus::cancelled);
    };
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    state.cancelScan(); // nothing has run: nothing happens
    EXPECT_FALSE(state.currentScanTask());

    bool done = false;
    state.runSmartScan([&] { done = true; });
    // From here the scan is held at the gate, so the checks of the running state cannot race with
    // its end.
    ASSERT_TRUE(gate.waitForArrivals());
    EXPECT_TRUE(state.isScanning());
    EXPECT_TRUE(state.scanStartedAt());
    // The progress is reported on the scan's thread and reaches the state through the event loop,
    // so it has to be waited for and cannot be read at once.
    ASSERT_TRUE(waitUntil([&] { return state.scanProgress().has_value(); }));
    EXPECT_EQ(state.scanProgress()->unitsExamined, 10);
    state.cancelScan();
    ASSERT_TRUE(waitUntil([&] { return done; }));

    ASSERT_TRUE(state.latestScanRun());
    EXPECT_EQ(state.latestScanRun()->status, ScanRunStatus::cancelled);
    EXPECT_EQ(state.latestScanRun()->items, std::vector<SorrelCore::ScanItem>{found});
    const std::vector<ScanRun> recorded = history(state);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].status, ScanRunStatus::cancelled);
    EXPECT_EQ(recorded[0].items.size(), 1u);
    EXPECT_FALSE(state.isScanning());
    EXPECT_FALSE(state.scanProgress());

    // After the end cancelling has no effect on anything.
    const auto task = state.currentScanTask();
    state.cancelScan();
    // The ended task stays the current one; cancelling neither clears nor replaces it.
    EXPECT_EQ(state.currentScanTask(), task);
    EXPECT_FALSE(state.isScanning());
}

// A category that asks the state object to cancel the scan while it runs (on the GUI thread,
// as the Cancel button does), then stops as the real ones do once they see it.
class CancellingCategory final : public SorrelCore::ScanCategory
{
public:
    CancellingCategory(std::string id, std::function<void()> cancel)
        : m_id(std::move(id)), m_cancel(std::move(cancel))
    {}
    std::string id() const override { return m_id; }
    std::string displayName() const override { return m_id; }
    SorrelCore::CleanupRiskLevel riskLevel() const override
    {
        return SorrelCore::CleanupRiskLevel::safe;
    }
    using SorrelCore::ScanCategory::scan;
    std::vector<SorrelCore::ScanItem> scan(const SorrelCore::ScanContext &context,
                                           const SorrelCore::ScanProgressCallback &) const override
    {
        // The blocking call holds the scan's thread until the GUI thread has run the cancellation,
        // so the stop is already requested when it is looked at next. For the same reason this
        // must not be called on the GUI thread, which would then wait for itself.
        QMetaObject::invokeMethod(qApp, m_cancel, Qt::BlockingQueuedConnection);
        // The engine takes this error as the end of the scan and not as a failure: the test below
        // gets a cancelled run that still has what the earlier categories found.
        if (context.isCancelled())
            throw SorrelCore::ScanCancelledError();
        return {};
    }

private:
    std::string m_id;
    std::function<void()> m_cancel;
};

// A cancelled Smart Scan keeps which categories it went through, in the state and in the scan
// history, where a new connection (as after a restart) reads them back.
TEST_F(ScanOrchestrationTest, ACancelledSmartScanRecordsTheCategoriesItFinished)
{
    // This one cached file gives the run its only item, found by a category that finishes before
    // the cancellation.
    SorrelTesting::writeFile(home.home() / "Library/Caches/com.example.cache/data", "cached");
    auto deps = dependencies();
    AppEnvironment *state = nullptr;
    auto categories = SorrelScanning::makeDefaultCategories();
    // Index 2 puts the cancelling category right behind the two that are expected to finish. The
    // pointer is still null here, so it is captured by reference; it is set once the environment
    // exists and before the scan reads it.
    categories[2] = std::make_shared<CancellingCategory>("downloads", [&] { state->cancelScan(); });
    deps.scanEngine = std::make_shared<SorrelScanning::DefaultScanEngine>(
        categories, deps.exclusionsStore->excludedPathsProvider());
    const auto environment = makeEnvironment(deps);
    state = environment.get();
    ASSERT_TRUE(runToEnd([&](std::function<void()> done) { state->runSmartScan(done); }));

    const std::vector<std::string> finished{"system-junk", "trash-bin"};
    ASSERT_TRUE(state->latestScanRun());
    const ScanRun run = *state->latestScanRun();
    EXPECT_EQ(run.status, ScanRunStatus::cancelled);
    // One list holds the categories asked for and the other those gone through: six against two. A
    // category behind the point of cancellation must not count as completed.
    EXPECT_EQ(run.categoryIDs.size(), 6u);
    EXPECT_EQ(run.completedCategoryIDs, finished);
    EXPECT_EQ(run.items.size(), 1u);
    EXPECT_FALSE(run.hasCompleted("large-old-files"));

    auto reopened = std::make_shared<SorrelPersistence::Database>(home.home() / ".local" / "share" /
                                                                  "state.sqlite3");
    const auto recorded = SorrelPersistence::SQLiteScanHistoryStore(reopened).recentRuns(-1);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].id, run.id);
    EXPECT_EQ(recorded[0].status, ScanRunStatus::cancelled);
    EXPECT_EQ(recorded[0].completedCategoryIDs, finished);
    ASSERT_EQ(recorded[0].items.size(), 1u);
    EXPECT_EQ(recorded[0].items[0].path, run.items[0].path);
}

TEST_F(ScanOrchestrationTest, WithoutADatabaseTheRunsAreKeptAndTheirScreensSaySo)
{
    const auto environment = makeEnvironment(withUnopenableDatabase());
    AppEnvironment &state = *environment;
    // The completion is called and the run is kept although the save fails, so the screens still
    // have a result to show.
    ASSERT_TRUE(runToEnd([&](std::function<void()> done) { state.runSmartScan(done); }));
    ASSERT_TRUE(
        runToEnd([&](std::function<void()> done) { state.scanCategory("downloads", done); }));
    EXPECT_TRUE(state.latestScanRun());
    EXPECT_EQ(state.categoryRuns().size(), 1u);
    std::set<std::string> failed;
    // Each scan has an entry of its own, so the failure of one does not overwrite that of the
    // other.
    for (const auto &[scope, reason] : state.scanSaveFailures()) {
        failed.insert(scope);
        EXPECT_FALSE(reason.empty()) << scope;
    }
    EXPECT_EQ(failed, (std::set<std::string>{"", "downloads"}));

    // A scan that starts again forgets its own failure, not another's.
    fakes.scan->onScan = [](const std::optional<std::string> &, const auto &,
                            std::stop_token) -> ScanRun { throw std::runtime_error("failed"); };
    // This scan throws, so there is no run to save and no new save failure can replace the one
    // cleared at its start.
    ASSERT_TRUE(runToEnd([&](std::function<void()> done) { state.runSmartScan(done); }));
    EXPECT_EQ(state.scanSaveFailures().count(""), 0u);
    EXPECT_EQ(state.scanSaveFailures().count("downloads"), 1u);
}

// A damaged database gave "Not saved to the scan history: file is not a database".
TEST_F(ScanOrchestrationTest, ASaveToADamagedDatabaseSaysWhyInPlainWords)
{
    const fs::path file = home / "damaged.sqlite3";
    // An SQLite file begins with a fixed header, so a file of 8192 equal letters is not accepted
    // as a database.
    SorrelTesting::writeFile(file, std::string(8192, 'x'));
    auto deps = dependencies();
    // Opening must not throw on the damaged file, as the environment is still to be built on it;
    // the trouble shows when the run is saved.
    putStoresOn(deps, SorrelPersistence::Database::openNowOrLater(file));
    fakes.scan->onScan = [](const std::optional<std::string> &categoryID, const auto &,
                            std::stop_token) { return runOf(categoryID, {item("a")}); };
    const auto environment = makeEnvironment(deps);
    AppEnvironment &state = *environment;
    ASSERT_TRUE(
        runToEnd([&](std::function<void()> done) { state.scanCategory("trash-bin", done); }));
    ASSERT_EQ(state.scanSaveFailures().count("trash-bin"), 1u);
    EXPECT_EQ(state.scanSaveFailures().at("trash-bin"), "the database file is damaged.");
}

TEST_F(ScanOrchestrationTest, ARunIsSavedOnceAnotherConnectionLetsTheDatabaseGoOrSaysItWasNot)
{
    // A finished scan met a database locked by another process for longer than the busy
    // timeout: its run was silently not saved.
    const struct
    {
        const char *name;
        int releaseAtWait; // 0: the lock stays
        bool saved;
    } cases[] = {
        {"the lock goes during the waits", 2, true},
        {"the lock stays", 0, false},
    };
    for (const auto &c : cases) {
        // A file for each case, so no lock and no saved run carries over from one to the next.
        const fs::path file = home / (std::string(c.name) + ".sqlite3");
        const auto holder = std::make_shared<SorrelPersistence::Database>(file);
        auto deps = dependencies();
        // The busy timeout of 10 ms makes each blocked attempt give up quickly, so the test does
        // not have to sit out a long one.
        deps.scanHistoryStore = std::make_shared<SorrelPersistence::SQLiteScanHistoryStore>(
            std::make_shared<SorrelPersistence::Database>(file, std::chrono::milliseconds(10)));
        int waits = 0;
        // Three attempts have two waits between them. In the first case the lock goes during wait
        // 2 and the third attempt saves the run; in the second both waits pass and the run is
        // given up. The count is therefore 2 in either case.
        deps.databaseRetry = {.attempts = 3,
                              .firstWait = std::chrono::milliseconds(1),
                              .wait = [&](std::chrono::milliseconds) {
                                  // The counter is raised before it is compared, so the first wait
                                  // is number 1 and a value of 0 matches none. Letting go inside
                                  // the wait fixes the moment exactly, with no reliance on timing.
                                  if (++waits == c.releaseAtWait)
                                      holder->exec("COMMIT");
                              }};
        fakes.scan->onScan = [](const std::optional<std::string> &categoryID, const auto &,
                                std::stop_token) { return runOf(categoryID, {item("a")}); };
        const auto environment = makeEnvironment(deps);
        AppEnvironment &state = *environment;
        // The lock is taken only once the environment exists, so building it is not held up and
        // the save is what meets the lock.
        holder->exec("BEGIN EXCLUSIVE");

        ASSERT_TRUE(runToEnd([&](std::function<void()> done) { state.runSmartScan(done); }))
            << c.name;
        // The run is kept in the state whether or not the database took it.
        ASSERT_TRUE(state.latestScanRun()) << c.name;
        EXPECT_EQ(waits, c.saved ? c.releaseAtWait : 2) << c.name;
        if (!c.saved) {
            ASSERT_EQ(state.scanSaveFailures().count(""), 1u) << c.name;
            EXPECT_EQ(state.scanSaveFailures().at(""), "another program is using the database.")
                << c.name;
            // The lock has to go before the history is read below, or the reading would meet it as
            // well. In the other case it was already released during the wait.
            holder->exec("COMMIT");
        } else {
            EXPECT_TRUE(state.scanSaveFailures().empty()) << c.name;
        }
        const std::vector<ScanRun> recorded = history(state);
        EXPECT_EQ(recorded.size(), c.saved ? 1u : 0u) << c.name;
        if (c.saved && !recorded.empty()) {
            EXPECT_EQ(recorded[0].id, state.latestScanRun()->id) << c.name;
        }
    }
}

// Changed by design: the busy state lasts until the last scan ends.
TEST_F(ScanOrchestrationTest, OverlappingScansBothRunAndTheBusyStateLastsUntilTheLastEnds)
{
    // A gate for each scan lets the test choose which one ends first; here it is the one that
    // started later.
    Gate smart, category;
    fakes.scan->onScan = [&](const std::optional<std::string> &categoryID, const auto &,
                             std::stop_token stop) {
        (categoryID ? category : smart).pass(stop);
        return runOf(categoryID, {item("x")});
    };
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    int finished = 0;
    state.runSmartScan([&] { ++finished; });
    const auto firstTask = state.currentScanTask();
    state.scanCategory("downloads", [&] { ++finished; });
    // The current task is that of the newest scan, so the earlier one can no longer be reached
    // through it, though it goes on running.
    EXPECT_NE(state.currentScanTask(), firstTask);
    // Both scans must be held at once before a gate opens, or they might simply run one after the
    // other.
    ASSERT_TRUE(smart.waitForArrivals());
    ASSERT_TRUE(category.waitForArrivals());

    category.open();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    // The category's run is stored as soon as its own scan ends, while the Smart Scan is still
    // running and has no result yet.
    EXPECT_TRUE(state.isScanning());
    EXPECT_EQ(state.categoryRuns().size(), 1u);
    EXPECT_FALSE(state.latestScanRun());

    // Cancel reaches only the newer task, which has ended; the Smart Scan goes on.
    state.cancelScan();
    smart.open();
    ASSERT_TRUE(waitUntil([&] { return finished == 2; }));
    ASSERT_TRUE(state.latestScanRun());
    EXPECT_EQ(state.latestScanRun()->status, ScanRunStatus::completed);
    EXPECT_EQ(state.categoryRuns().size(), 1u);
    EXPECT_FALSE(state.isScanning());
    EXPECT_EQ(history(state).size(), 2u);
}

TEST_F(ScanOrchestrationTest, DestroyingTheStateMidScanStopsTheScanAndDropsItsProgress)
{
    Gate gate;
    std::atomic<bool> stopped = false;
    fakes.scan->onScan = [&](const std::optional<std::string> &categoryID,
                             const SorrelCore::ScanProgressCallback &progress,
                             std::stop_token stop) {
        // Progress is reported without a pause, so many messages may still be on their way to the
        // state when it is destroyed.
        for (int i = 0; !stop.stop_requested(); ++i) {
            progress({.unitsExamined = i});
            // After 1001 reports the scan waits here, which tells the test that it is well under
            // way. The gate is never opened, so only the stop request lets the scan go on and
            // leave the loop.
            if (i == 1000)
                gate.pass(stop);
        }
        stopped = true;
        return runOf(categoryID, {}, ScanRunStatus::cancelled);
    };
    auto environment = makeEnvironment();
    environment->runSmartScan();
    ASSERT_TRUE(gate.waitForArrivals());
    environment.reset();
    // Read right after the reset, without any waiting, so the destruction itself has to stop the
    // scan and wait until it has left the loop. The callback uses variables of this test, which
    // must not be gone while it still runs.
    EXPECT_TRUE(stopped);
    // Whatever the scan posted is gone with the object.
    QCoreApplication::processEvents();
}

} // namespace
} // namespace SorrelApp
