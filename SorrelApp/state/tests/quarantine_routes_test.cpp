/*
 * Checks how AppEnvironment sends items to the quarantine engine and brings its own state into
 * line with the outcome. A route marks the step busy, runs the engine off the calling thread, then
 * removes what moved from the scan results it came from, reloads the quarantine list and calls
 * back with the result. Refused items stay where they were listed. Most tests use a fake engine
 * that refuses by display name, while the last one runs the file-system engine on a real file in
 * the temporary home.
 */
#include "SorrelApp/state/AppEnvironment.h"

#include "SorrelApp/cleanup/QuarantineEngineError.h"
#include "SorrelApp/state/tests/support/StateTesting.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <stdexcept>

namespace SorrelApp {
namespace {

namespace fs = std::filesystem;
using SorrelCore::QuarantineResult;
using SorrelCore::ScanItem;
using SorrelCore::ScanRun;
using StateTesting::Gate;
using StateTesting::StateTest;
using StateTesting::waitUntil;

ScanItem item(const std::string &name, const std::string &category = "downloads")
{
    return {.id = SorrelCore::Uuid::generate(),
            .path = "/files/" + name,
            .displayName = name,
            .categoryID = category};
}

ScanRun runOf(std::vector<std::string> categories, std::vector<ScanItem> items)
{
    return {.id = SorrelCore::Uuid::generate(),
            .startedAt = SorrelCore::now(),
            .status = SorrelCore::ScanRunStatus::completed,
            .categoryIDs = std::move(categories),
            .items = std::move(items)};
}

SorrelCore::MalwareFinding finding(const std::string &title, const fs::path &location)
{
    SorrelCore::MalwareFinding result;
    result.id = SorrelCore::Uuid::generate();
    result.title = title;
    result.location = location;
    return result;
}

class QuarantineRoutesTest : public StateTest
{
protected:
    // Items whose display name starts with "refused" fail with the reason "protectedPath".
    void SetUp() override
    {
        // Installed before a test builds its environment. A test that needs another engine
        // behaviour replaces this function or wraps it.
        fakes.quarantine->onQuarantine = [this](const std::vector<ScanItem> &items) {
            ++engineCalls;
            QuarantineResult result;
            for (const ScanItem &offered : items) {
                if (offered.displayName.starts_with("refused"))
                    result.failed.push_back({.item = offered, .reason = "protectedPath"});
                else
                    result.quarantined.push_back(
                        {.id = SorrelCore::Uuid::generate(), .originalPath = offered.path});
            }
            return result;
        };
    }

    // Runs a route and returns its result.
    template <typename Route>
    QuarantineResult run(Route route)
    {
        // Empty until the route calls back, which tells a route that has not finished from one
        // that finished with an empty result. On a timeout the EXPECT records the failure and an
        // empty result is returned, so the calling test carries on; that is why tests assert the
        // number of failures before they index them.
        std::optional<QuarantineResult> result;
        route([&](QuarantineResult r) { result = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(QuarantineResult{});
    }

    // Atomic because the engine runs on another thread than the test that reads the count.
    std::atomic<int> engineCalls = 0;
};

TEST_F(QuarantineRoutesTest, TheStepIsBusyWhileTheEngineWorksAndReloadsTheList)
{
    Gate gate;
    // Copied before the replacement below, which calls it once the gate opens. The wrapped engine
    // thus still sorts items as SetUp defines.
    auto quarantine = fakes.quarantine->onQuarantine;
    fakes.quarantine->onQuarantine = [&](const std::vector<ScanItem> &items) {
        gate.pass();
        return quarantine(items);
    };
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    QSignalSpy reloads(&state, &AppEnvironment::quarantineItemsChanged);
    std::optional<QuarantineResult> result;
    state.quarantineScanItems({item("a")}, [&](QuarantineResult r) {
        // The busy flag must already be down when the caller is told, so that a callback may act
        // on the state as finished.
        EXPECT_FALSE(state.isQuarantining());
        result = r;
    });
    // Busy from the moment the call returns, whether or not the engine has started. The second
    // check, after the gate reports an arrival, covers the time while the engine is held inside
    // its work.
    EXPECT_TRUE(state.isQuarantining());
    ASSERT_TRUE(gate.waitForArrivals());
    EXPECT_TRUE(state.isQuarantining());
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->quarantined.size(), 1u);
    // Checked without a further wait: the reload has been announced by the time the result
    // arrives, and once for the whole step.
    EXPECT_EQ(reloads.count(), 1);
}

TEST_F(QuarantineRoutesTest, AnEngineThatFailsAsAWholeFailsEveryItemAndPrunesNothing)
{
    // Throws in place of returning a result with failures, so the route has no answer for single
    // items and must make up one failure for each item offered.
    fakes.quarantine->onQuarantine = [](const std::vector<ScanItem> &) -> QuarantineResult {
        throw std::runtime_error("storage gone");
    };
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    const ScanItem a = item("a"), b = item("b");
    state.setCategoryRuns({{"downloads", runOf({"downloads"}, {a, b})}});
    QSignalSpy reloads(&state, &AppEnvironment::quarantineItemsChanged);

    const QuarantineResult result = run([&](auto done) {
        state.quarantineCategoryItems({a, b}, "downloads", done);
    });
    EXPECT_TRUE(result.quarantined.empty());
    ASSERT_EQ(result.failed.size(), 2u);
    EXPECT_EQ(result.failed[0].item, a);
    // The caller gets a general sentence, not the exception's own "storage gone".
    EXPECT_EQ(result.failed[1].reason, "Quarantine failed unexpectedly.");
    // Nothing is known to have moved, so both items must stay in the run. The list is reloaded all
    // the same, and the busy flag must come down or the step would look busy for good.
    EXPECT_EQ(state.categoryRuns().at("downloads").items, (std::vector<ScanItem>{a, b}));
    EXPECT_EQ(reloads.count(), 1);
    EXPECT_FALSE(state.isQuarantining());
}

TEST_F(QuarantineRoutesTest, AnEmptySelectionStillCallsTheEngineAndReloads)
{
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    QSignalSpy reloads(&state, &AppEnvironment::quarantineItemsChanged);
    const QuarantineResult result = run([&](auto done) { state.quarantineScanItems({}, done); });
    EXPECT_EQ(result, QuarantineResult{});
    // An empty selection takes the same path as a full one, with no early return: one engine call,
    // one reload and a callback with an empty result.
    EXPECT_EQ(engineCalls.load(), 1);
    EXPECT_EQ(reloads.count(), 1);
}

TEST_F(QuarantineRoutesTest, TheCategoryRoutePrunesTheCategoryRunAndTheSmartScanListingIt)
{
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    const ScanItem a = item("a"), refused = item("refused"), c = item("c"),
                   other = item("o", "trash-bin");
    struct Case
    {
        const char *name;
        std::vector<std::string> latestCategories;
        // Whether the latest scan run loses the moved items. That depends on its category list and
        // not on its items, since both cases put the same four items in the run.
        bool latestPruned;
    };
    for (const Case &test : {Case{"the Smart Scan lists it", {"downloads", "trash-bin"}, true},
                             Case{"it does not", {"trash-bin"}, false}}) {
        // Set afresh for each case, because the first pass removes a and c from the runs.
        state.setCategoryRuns({{"downloads", runOf({"downloads"}, {a, refused, c})},
                               {"trash-bin", runOf({"trash-bin"}, {other})}});
        state.setLatestScanRun(runOf(test.latestCategories, {a, other, refused, c}));

        const QuarantineResult result = run([&](auto done) {
            state.quarantineCategoryItems({a, refused, c}, "downloads", done);
        });
        ASSERT_EQ(result.failed.size(), 1u) << test.name;
        EXPECT_EQ(result.failed[0].reason, "protectedPath") << test.name;
        EXPECT_EQ(state.categoryRuns().at("downloads").items, std::vector<ScanItem>{refused})
            << test.name;
        EXPECT_EQ(state.categoryRuns().at("trash-bin").items, std::vector<ScanItem>{other})
            << test.name;
        // With "downloads" listed, {a, other, refused, c} loses the moved a and c and keeps
        // {other, refused} in order. Without it the run stays whole, although it holds the very
        // items that moved.
        EXPECT_EQ(state.latestScanRun()->items, test.latestPruned
                                                    ? (std::vector<ScanItem>{other, refused})
                                                    : (std::vector<ScanItem>{a, other, refused, c}))
            << test.name;
    }
}

TEST_F(QuarantineRoutesTest, TheDuplicateRoutesRefuseTheLastCopyAndRebuildTheirGroups)
{
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    const ScanItem keep = item("keep"), copy = item("copy"), refusedCopy = item("refused copy");
    // The last argument names the item to keep. The selection below holds the whole group, so
    // without the route's own check no copy would be protected.
    const SorrelCore::DuplicateGroup files(SorrelCore::Uuid::generate(), {keep, copy, refusedCopy},
                                           SorrelCore::DuplicateMatchMethod::fullContentHash,
                                           keep.id);
    state.duplicateFileSearch().setResult({files});
    // The route holds back keep and offers the engine the other two. The engine moves copy and
    // refuses "refused copy" by its name, so the two failures have different sources and different
    // reasons.
    const QuarantineResult result = run([&](auto done) {
        state.quarantineDuplicateFiles({keep, copy, refusedCopy}, done);
    });
    // The engine's failures first, then the refused keeper.
    ASSERT_EQ(result.failed.size(), 2u);
    EXPECT_EQ(result.failed[0].item, refusedCopy);
    EXPECT_EQ(result.failed[1].item, keep);
    EXPECT_EQ(result.failed[1].reason,
              "Cannot quarantine the last remaining copy in a duplicate group.");
    ASSERT_EQ(state.duplicateGroups().size(), 1u);
    // Two copies are left, so the group lives on with {keep, refusedCopy}. It is rebuilt as a new
    // group with a new id, so an id held from before does not find it.
    EXPECT_EQ(state.duplicateGroups()[0].items(), (std::vector<ScanItem>{keep, refusedCopy}));
    EXPECT_NE(state.duplicateGroups()[0].id(), files.id());

    const ScanItem a = item("a.jpg"), b = item("b.jpg");
    // Here b is the one to keep and a alone is selected, so nothing is refused. One photo is left,
    // which is no longer a duplicate of anything, and the group goes.
    state.duplicatePhotoSearch().setResult({SorrelCore::PhotoSimilarityGroup(
        SorrelCore::Uuid::generate(), {a, b}, SorrelCore::PhotoMatchType::similar, b.id)});
    const QuarantineResult photos =
        run([&](auto done) { state.quarantineDuplicatePhotos({a}, done); });
    EXPECT_TRUE(photos.failed.empty());
    EXPECT_TRUE(state.photoGroups().empty());
}

TEST_F(QuarantineRoutesTest, TheLeftoverRouteDropsGroupsLeftEmpty)
{
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    const ScanItem a = item("a"), b = item("refused b"), c = item("c");
    // Both outcomes in one call: group "one" loses a and keeps the refused b, while group "two"
    // loses its single item and must vanish instead of staying as an empty entry.
    state.appLeftoverSearch().setResult({{.id = "one", .bundleID = "one", .items = {a, b}},
                                         {.id = "two", .bundleID = "two", .items = {c}}});
    run([&](auto done) { state.quarantineAppLeftovers({a, b, c}, done); });
    ASSERT_EQ(state.appLeftoverGroups().size(), 1u);
    EXPECT_EQ(state.appLeftoverGroups()[0].items, std::vector<ScanItem>{b});
}

TEST_F(QuarantineRoutesTest, UninstallingRemovesOnlyTheCopyThatMoved)
{
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    const SorrelCore::InstalledApp here{
        .bundleID = "com.example.a", .displayName = "Example", .appPath = "/Applications/A.app"};
    // The same bundle id and name as the first app, with another path. Removing by bundle id would
    // drop both copies from the list though one of them is still installed.
    const SorrelCore::InstalledApp elsewhere{
        .bundleID = "com.example.a", .displayName = "Example", .appPath = "/opt/A.app"};
    // The display name starts with "refused", and the fake engine refuses the uninstall because
    // the route passes that name on to the item it builds for the app.
    const SorrelCore::InstalledApp locked{
        .bundleID = "com.example.b", .displayName = "refused B", .appPath = "/Applications/B.app"};
    state.appInventory().setResult({here, locked, elsewhere});

    const QuarantineResult failed = run([&](auto done) { state.uninstallApp(locked, done); });
    ASSERT_EQ(failed.failed.size(), 1u);
    EXPECT_EQ(failed.failed[0].reason, "protectedPath");
    EXPECT_EQ(failed.failed[0].item.categoryID, "uninstaller");
    // A failed uninstall leaves the inventory as it was, so all three apps are there for the
    // second half of the test.
    EXPECT_EQ(state.installedApps().size(), 3u);

    const QuarantineResult moved = run([&](auto done) { state.uninstallApp(here, done); });
    EXPECT_TRUE(moved.failed.empty());
    EXPECT_EQ(state.installedApps(), (std::vector<SorrelCore::InstalledApp>{locked, elsewhere}));
}

TEST_F(QuarantineRoutesTest, TheMalwareRouteRemovesTheFindingsWhoseFileMoved)
{
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    const SorrelCore::MalwareFinding moved = finding("Adware", "/files/adware.dmg");
    // The title does not start with "refused" but the file name does. The engine turns this
    // finding down because the route takes the item's display name from the last part of the
    // location, as the check on "refused.plist" confirms.
    const SorrelCore::MalwareFinding stays = finding("Agent", "/files/refused.plist");
    state.malwareScan().setResult({moved, stays});
    const QuarantineResult result = run([&](auto done) {
        state.quarantineMalwareFindings({moved, stays}, done);
    });
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0].item.displayName, "refused.plist");
    EXPECT_EQ(result.failed[0].reason, "protectedPath");
    // A finding whose file is still in place must stay listed, or the user would take the threat
    // for dealt with.
    EXPECT_EQ(state.malwareFindings(), std::vector<SorrelCore::MalwareFinding>{stays});
}

TEST_F(QuarantineRoutesTest, RestoreAndEraseHandTheirErrorToTheCallerWithoutReloading)
{
    // The fake ignores the item it is given, so the empty items passed below are enough for this
    // test.
    fakes.quarantine->onRestore = [](const SorrelCore::QuarantineItem &) {
        throw QuarantineEngineError(QuarantineEngineError::Case::restoreDestinationOccupied);
    };
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    QSignalSpy reloads(&state, &AppEnvironment::quarantineItemsChanged);

    // Two layers: the outer optional says whether the callback has run, the inner one holds the
    // error text or nullopt for success. With a single layer, success could not be told from no
    // answer yet.
    std::optional<std::optional<std::string>> error;
    state.restoreQuarantineItem({}, [&](std::optional<std::string> e) { error = e; });
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); }));
    EXPECT_EQ(*error, "restoreDestinationOccupied");
    // A failed restore changes nothing in the quarantine, so the list is not read again. The erase
    // below succeeds and brings the count to 1.
    EXPECT_EQ(reloads.count(), 0);

    // Empties the outer layer. Otherwise the next wait would end at once on the restore's answer.
    error.reset();
    state.deleteQuarantineItemPermanently({}, [&](std::optional<std::string> e) { error = e; });
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); }));
    EXPECT_EQ(*error, std::nullopt);
    EXPECT_EQ(reloads.count(), 1);
}

// A reload begun as the Quarantine screen opened answered after a restore had shown the list
// without its item, and listed the item again: its Restore then found no record.
TEST_F(QuarantineRoutesTest, AListReadThatBeganBeforeTheOneShownIsDropped)
{
    const auto environment = makeEnvironment();
    AppEnvironment &state = *environment;
    const auto quarantined = [](const std::string &name) {
        return SorrelCore::QuarantineItem{.id = SorrelCore::Uuid::generate(),
                                          .originalPath = "/files/" + name,
                                          .quarantinedPath = "/quarantine/" + name,
                                          .categoryID = "downloads",
                                          .sizeBytes = 1,
                                          .checksum = {},
                                          .quarantinedAt = SorrelCore::now(),
                                          .retentionExpiresAt = SorrelCore::now()};
    };
    const SorrelCore::QuarantineItem kept = quarantined("kept");
    const SorrelCore::QuarantineItem restored = quarantined("restored");
    const auto &store = state.quarantineStore();
    store->save(kept);
    store->save(restored);
    // The counter that numbers the reads. All reads in this test share it, since numbers can be
    // compared only when they come from the same counter.
    std::atomic<std::uint64_t> reads = 0;
    // Read while both items are on record. The next read follows the restore and holds kept alone,
    // with a higher number.
    NumberedQuarantineListing before = readNumberedQuarantineListing(reads, store, {});
    store->markRestored(restored.id, SorrelCore::now());
    NumberedQuarantineListing after = readNumberedQuarantineListing(reads, store, {});
    ASSERT_LT(before.number, after.number);

    // Shown in the reverse of the order they were read, as when a slow read comes back late. The
    // second call has the lower number and must leave the list alone; if it were accepted, two
    // items would be listed, one of them already restored.
    state.showQuarantineListing(after);
    state.showQuarantineListing(before);
    ASSERT_EQ(state.quarantineItems().size(), 1u);
    EXPECT_EQ(state.quarantineItems()[0].id, kept.id);

    // Reads that come back in the order they began are all shown.
    store->markRestored(kept.id, SorrelCore::now());
    // A higher number than the last one shown, so it is accepted, even though it empties the list.
    state.showQuarantineListing(readNumberedQuarantineListing(reads, store, {}));
    EXPECT_TRUE(state.quarantineItems().empty());
}

// The whole road on real parts: a file found by a category scan is quarantined by the
// file-system engine into the temporary home, pruned from the run, listed, and restored.
TEST_F(QuarantineRoutesTest, AFileGoesIntoTheQuarantineAndComesBack)
{
    const fs::path file = home.home() / "Downloads" / "installer.dmg";
    SorrelTesting::writeFile(file, "disk image");
    // The size matches the content written above: "disk image" is 10 bytes.
    const ScanItem found{.id = SorrelCore::Uuid::generate(),
                         .path = file,
                         .displayName = "installer.dmg",
                         .sizeBytes = 10,
                         .categoryID = "downloads"};
    fakes.scan->onScan = [&](const std::optional<std::string> &, const auto &, std::stop_token) {
        return runOf({"downloads"}, {found});
    };
    // Replaces the fake engine, so SetUp's refusal by name plays no part here. The environment has
    // to be built from these dependencies for the real engine to be used.
    auto deps = withFileSystemQuarantine();
    const auto environment = makeEnvironment(deps);
    AppEnvironment &state = *environment;

    ASSERT_TRUE(
        runToEnd([&](std::function<void()> done) { state.scanCategory("downloads", done); }));
    ASSERT_EQ(state.categoryRuns().at("downloads").items, std::vector<ScanItem>{found});

    const QuarantineResult result = run([&](auto done) {
        state.quarantineCategoryItems(state.categoryRuns().at("downloads").items, "downloads",
                                      done);
    });
    // The message reads the first failure, which exists only when the assertion fails; the
    // streamed part is not evaluated otherwise.
    ASSERT_TRUE(result.failed.empty()) << result.failed[0].reason;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(state.categoryRuns().at("downloads").items.empty());
    // No wait is needed before this check: by the time the route calls back, the run has been
    // pruned and the reloaded list is in place.
    ASSERT_EQ(state.quarantineItems().size(), 1u);
    EXPECT_EQ(state.quarantineItems()[0].originalPath, file);
    EXPECT_TRUE(fs::exists(state.quarantineItems()[0].quarantinedPath));

    std::optional<std::optional<std::string>> error;
    state.restoreQuarantineItem(state.quarantineItems()[0],
                                [&](std::optional<std::string> e) { error = e; });
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); }));
    EXPECT_EQ(*error, std::nullopt);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(state.quarantineItems().empty());

    // A second restore of the same record fails and the caller hears why.
    error.reset();
    // The record comes from the quarantine result, as the list is empty by now. Its file has
    // already gone back, so the engine has nothing to restore and must report an error instead of
    // success.
    state.restoreQuarantineItem(result.quarantined[0],
                                [&](std::optional<std::string> e) { error = e; });
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); }));
    EXPECT_TRUE(error->has_value());
}

} // namespace
} // namespace SorrelApp
