/*
 * Checks how the app state drives its engines, with fakes in their place so that a test decides
 * what they return, when they fail and how long they take. A test sets the hooks of the fakes,
 * builds the environment, starts a run and waits for its callback before it reads what the hooks
 * recorded. The hooks share locals with the test by reference. The cases cover which folders are
 * searched, when installed apps are loaded first, what a failure keeps or clears, and what becomes
 * of runs that are replaced or stopped.
 */
#include "SorrelApp/state/AppEnvironment.h"

#include "SorrelApp/state/tests/support/StateTesting.h"
#include "core/Errors.h"
#include "testing/EventWaits.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <stop_token>

namespace SorrelApp {
namespace {

namespace fs = std::filesystem;
using StateTesting::Gate;
using StateTesting::StateTest;
using StateTesting::waitUntil;
using Apps = std::vector<SorrelCore::InstalledApp>;

// Gives the inventory one app. After an empty answer, the next operation that needs the apps would
// load them again.
const SorrelCore::InstalledApp someApp{.bundleID = "com.example.a",
                                       .appPath = "/Applications/A.app"};

using LongOperationsTest = StateTest;

// Each fake notes the folders it was handed and finds nothing, so only the choice of folders is
// under test. Comparing whole vectors checks their order too.
TEST_F(LongOperationsTest, EachSearchLooksInItsOwnFoldersInOrder)
{
    std::vector<fs::path> duplicateRoots, photoRoots, archiveRoots, malwareRoots;
    int archiveAge = 0;
    fakes.duplicates->onFind = [&](const auto &roots, const auto &, std::stop_token) {
        duplicateRoots = roots;
        return std::vector<SorrelCore::DuplicateGroup>{};
    };
    fakes.photos->onFind = [&](const auto &roots, const auto &, std::stop_token) {
        photoRoots = roots;
        return std::vector<SorrelCore::PhotoSimilarityGroup>{};
    };
    fakes.archive->onCandidates = [&](const auto &roots, int age, const auto &, std::stop_token) {
        archiveRoots = roots;
        archiveAge = age;
        return std::vector<SorrelCore::ArchiveCandidate>{};
    };
    fakes.malware->onScan = [&](const SorrelCore::SecurityScanContext &context, const auto &,
                                const auto &) {
        malwareRoots = context.locations;
        // The malware engine is handed a context to ask about cancelling, where the other three
        // hooks get a stop token. A run that nobody stopped must not look cancelled.
        EXPECT_FALSE(context.cancelled());
        return std::vector<SorrelCore::MalwareFinding>{};
    };
    const auto state = makeEnvironment();
    ASSERT_TRUE(runToEnd([&](auto done) { state->findDuplicateFiles(done); }));
    ASSERT_TRUE(runToEnd([&](auto done) { state->findDuplicatePhotos(done); }));
    ASSERT_TRUE(runToEnd([&](auto done) { state->findArchiveCandidates(90, done); }));
    ASSERT_TRUE(runToEnd([&](auto done) { state->runMalwareScan(done); }));

    const fs::path h = home.home();
    const std::vector<fs::path> userFolders{h / "Downloads", h / "Documents", h / "Desktop"};
    EXPECT_EQ(AppEnvironment::defaultUserFolders(), userFolders);
    EXPECT_EQ(duplicateRoots, userFolders);
    EXPECT_EQ(archiveRoots, userFolders);
    EXPECT_EQ(archiveAge, 90);
    EXPECT_EQ(photoRoots, std::vector<fs::path>{h / "Pictures"});
    // Documents is not among them: the malware scan has its own list and does not use the default
    // user folders.
    EXPECT_EQ(malwareRoots, (std::vector<fs::path>{h / "Downloads", h / "Desktop"}));
}

TEST_F(LongOperationsTest, ApplicationsAreLoadedFirstOnlyWhenTheListIsEmpty)
{
    std::atomic<int> inventoryCalls = 0;
    // Starts with an app that the inventory does not return, so the comparison shows that the list
    // was really handed over.
    Apps leftoverInput{SorrelCore::InstalledApp{.bundleID = "unset"}};
    fakes.inventory->onList = [&](const auto &, std::stop_token) {
        ++inventoryCalls;
        return Apps{someApp};
    };
    fakes.leftovers->onFind = [&](const Apps &apps, const auto &, std::stop_token) {
        leftoverInput = apps;
        return std::vector<SorrelCore::AppLeftoverGroup>{};
    };
    const auto state = makeEnvironment();
    // Made before the first run, because that is the run that loads the inventory.
    const StateTesting::ChangeCounter inventory(state->appInventory());

    ASSERT_TRUE(runToEnd([&](auto done) { state->findAppLeftovers(done); }));
    EXPECT_EQ(leftoverInput, Apps{someApp});
    EXPECT_EQ(state->installedApps(), Apps{someApp});
    EXPECT_EQ(inventory.count(LongOperationSignals::Part::busy), 0)
        << "a prerequisite load sets no busy flag";

    // These three find the list that the leftover search filled, so the total stays at one load
    // over four operations.
    ASSERT_TRUE(runToEnd([&](auto done) { state->runSecurityAudit(done); }));
    ASSERT_TRUE(runToEnd([&](auto done) { state->runPermissionAudit(done); }));
    ASSERT_TRUE(runToEnd([&](auto done) { state->checkForAppUpdates(done); }));
    EXPECT_EQ(inventoryCalls.load(), 1);
}

// Takes the same three checks through a failure, a success, a second failure and a second success.
// The update candidates and the permission report keep their last good value when a run fails,
// whereas the security findings are emptied.
TEST_F(LongOperationsTest, FailedChecksAndAuditsKeepOrClearAsEachResultShould)
{
    // One switch for the three engines. It is flipped between rounds, after the runs of the round
    // before have ended.
    std::atomic<bool> fail = true;
    const SorrelCore::AppUpdateCandidate candidate{.bundleID = "com.example.a"};
    SorrelCore::PermissionAuditReport report;
    report.couldReadUserTCCDatabase = true;
    SorrelCore::SecurityFinding finding;
    finding.id = SorrelCore::Uuid::generate();
    finding.title = "Firewall off";
    // The inventory does not fail here, so a failure comes from the check itself and not from
    // loading the apps before it.
    fakes.inventory->onList = [](const auto &, std::stop_token) { return Apps{someApp}; };
    fakes.updates->onCheck = [&](const auto &, const auto &) {
        if (fail)
            throw std::runtime_error("catalogue unreachable");
        return std::vector{candidate};
    };
    fakes.permissionAuditor->onAudit = [&](const auto &, const auto &) {
        if (fail)
            throw std::runtime_error("unreadable");
        return report;
    };
    fakes.securityAuditor->onAudit = [&](const auto &, const auto &) {
        if (fail)
            throw std::runtime_error("no");
        return std::vector{finding};
    };
    const auto state = makeEnvironment();
    // A failed ASSERT_TRUE leaves only this lambda and not the test, so the checks after the call
    // still run.
    auto runAll = [&] {
        ASSERT_TRUE(runToEnd([&](auto done) { state->checkForAppUpdates(done); }));
        ASSERT_TRUE(runToEnd([&](auto done) { state->runPermissionAudit(done); }));
        ASSERT_TRUE(runToEnd([&](auto done) { state->runSecurityAudit(done); }));
    };

    runAll(); // the first attempts fail
    // An empty optional means that no check has succeeded yet, which is not the same as a check
    // that found nothing.
    EXPECT_FALSE(state->appUpdateCandidates());
    EXPECT_FALSE(state->permissionAuditReport());
    EXPECT_TRUE(state->securityFindings().empty());
    // The findings are a plain list, in which a failed audit looks like one without findings. This
    // flag tells them apart.
    EXPECT_TRUE(state->lastSecurityAuditFailed());

    fail = false;
    runAll();
    EXPECT_EQ(state->appUpdateCandidates(), std::vector{candidate});
    EXPECT_EQ(state->permissionAuditReport(), report);
    EXPECT_EQ(state->securityFindings(), std::vector{finding});
    EXPECT_FALSE(state->lastSecurityAuditFailed());

    // This round separates keeping from clearing, as there are now stored values to lose.
    fail = true;
    runAll();
    EXPECT_EQ(state->appUpdateCandidates(), std::vector{candidate}) << "kept after a failure";
    EXPECT_EQ(state->permissionAuditReport(), report) << "kept after a failure";
    EXPECT_TRUE(state->securityFindings().empty()) << "emptied after a failure";
    EXPECT_TRUE(state->lastSecurityAuditFailed());
    EXPECT_FALSE(state->isCheckingForAppUpdates());
    // A failed check looked exactly like one that found nothing new.
    EXPECT_EQ(state->lastAppUpdateCheckFailureReason(), appUpdateCheckFailureText);
    fail = false;
    runAll();
    EXPECT_FALSE(state->lastAppUpdateCheckFailureReason()) << "cleared by the next check";
}

// The engine first refuses and then accepts. A refusal goes to the caller and leaves the list as
// it was; a success makes the state list the items again.
TEST_F(LongOperationsTest, SwitchingAStartupItemPassesTheErrorOrListsAgain)
{
    SorrelCore::StartupItem item;
    item.label = "com.example.agent";
    item.isUserManageable = true;
    std::atomic<bool> refuse = true;
    std::atomic<int> listings = 0;
    fakes.startupItems->onSetEnabled = [&](const auto &, bool) {
        if (refuse)
            throw SorrelCore::StartupItemEngineError::requiresAdminPrivileges();
    };
    fakes.startupItems->onList = [&](const auto &) {
        ++listings;
        // The enabled copy comes from the listing alone, and item itself is not changed. Together
        // with the count of listings, this shows that the state took the new value from the
        // engine.
        SorrelCore::StartupItem enabled = item;
        enabled.isEnabled = true;
        return std::vector{enabled};
    };
    const auto state = makeEnvironment();
    state->startupItemListing().setResult({item});

    // The outer optional tells whether the callback has come, the inner one holds the error or is
    // empty on success.
    std::optional<std::optional<SorrelCore::StartupItemEngineError>> outcome;
    state->setStartupItemEnabled(item, true, [&](auto error) { outcome = error; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, SorrelCore::StartupItemEngineError::requiresAdminPrivileges());
    EXPECT_EQ(listings.load(), 0);
    EXPECT_EQ(state->startupItems(), std::vector{item});
    EXPECT_FALSE(state->isLoadingStartupItems());

    refuse = false;
    // Emptied first, or the next wait would end at once on the outcome of the refused attempt.
    outcome.reset();
    state->setStartupItemEnabled(item, true, [&](auto error) { outcome = error; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(listings.load(), 1);
    ASSERT_EQ(state->startupItems().size(), 1U);
    // The field is itself optional, so the comparison rules out both an unknown state and a
    // disabled one.
    EXPECT_EQ(state->startupItems().front().isEnabled, std::optional<bool>(true));
}

// Applying uses up the plan whether or not the engine succeeds, while an undo must not touch a
// plan that is waiting.
TEST_F(LongOperationsTest, ApplyingClearsThePlanAndUndoLeavesItAlone)
{
    std::atomic<int> applies = 0;
    std::atomic<bool> fail = false;
    fakes.organiser->onApply = [&](const auto &) {
        ++applies;
        if (fail)
            throw std::runtime_error("disk full");
        return SorrelCore::OrganisationResult{};
    };
    const auto state = makeEnvironment();
    using Result = std::optional<SorrelCore::OrganisationResult>;
    // Waits for the callback and hands back its result. If the wait fails, value_or gives an empty
    // result, so that an optional without a value is not dereferenced.
    auto apply = [&] {
        std::optional<Result> outcome;
        state->applyOrganisationPlan([&](Result result) { outcome = result; });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(Result{});
    };

    // Without a plan the callback still comes, with an empty result, and the engine is not called.
    EXPECT_FALSE(apply()) << "no plan";
    EXPECT_EQ(applies.load(), 0);
    EXPECT_FALSE(state->isOrganising());

    SorrelCore::OrganisationPlan plan;
    plan.location = home.home();
    // Put straight into the state, so no planning has to run first. It is set again before each
    // later step because applying clears it.
    state->organisationPlanning().setResult(plan);
    EXPECT_TRUE(apply());
    EXPECT_FALSE(state->organisationPlan());

    state->organisationPlanning().setResult(plan);
    fail = true;
    EXPECT_FALSE(apply());
    EXPECT_FALSE(state->organisationPlan()) << "cleared even when the engine failed";

    state->organisationPlanning().setResult(plan);
    std::optional<Result> undone;
    // The switch is still set to fail, but only the apply hook reads it, so the undo can succeed.
    state->undoOrganisation({}, [&](Result result) { undone = result; });
    ASSERT_TRUE(waitUntil([&] { return undone.has_value(); }));
    EXPECT_TRUE(*undone);
    EXPECT_EQ(state->organisationPlan(), plan);
    EXPECT_FALSE(state->isOrganising());
}

// Three rounds over the same candidate: no zip on disk, a zip but a refused quarantine, and a zip
// with the original moved. The candidate's row goes only in the last.
TEST_F(LongOperationsTest, AnArchivedOriginalIsQuarantinedOnlyWhenItsZipExists)
{
    const fs::path zip = home.path() / "Archive" / "Report-1.zip";
    const SorrelCore::ArchiveCandidate candidate{.id = SorrelCore::Uuid::generate(),
                                                 .path = home.home() / "Documents" / "Report",
                                                 .displayName = "Report",
                                                 .sizeBytes = 42,
                                                 .lastModifiedAt = SorrelCore::now()};
    // A second candidate with its own id and path, which has to stay in the list when the first is
    // taken out.
    SorrelCore::ArchiveCandidate other = candidate;
    other.id = SorrelCore::Uuid::generate();
    other.path = home.home() / "Documents" / "Other";
    SorrelCore::ArchiveEntry entry;
    entry.id = SorrelCore::Uuid::generate();
    entry.originalPath = candidate.path;
    entry.archivePath = zip;
    std::vector<SorrelCore::ScanItem> quarantined;
    std::atomic<bool> quarantineFails = false;
    std::atomic<int> entryLoads = 0;
    // Reports an archive without writing one, so only a look at the disk can show that the zip is
    // missing.
    fakes.archive->onArchive = [&](const auto &) { return entry; };
    fakes.archive->onEntries = [&] {
        ++entryLoads;
        return std::vector{entry};
    };
    fakes.quarantine->onQuarantine = [&](const std::vector<SorrelCore::ScanItem> &items) {
        // Keeps the items of the latest call, so that the test can see both whether the quarantine
        // was asked and with what.
        quarantined = items;
        SorrelCore::QuarantineResult result;
        // A refused item is reported in the result and not thrown. The state has to read the
        // result to learn that the original is still in place.
        if (quarantineFails)
            result.failed.push_back({items.front(), "busy"});
        else
            result.quarantined.push_back({.id = SorrelCore::Uuid::generate()});
        return result;
    };
    const auto state = makeEnvironment();
    using Entry = std::optional<SorrelCore::ArchiveEntry>;
    auto archive = [&] {
        // Both candidates are put back before each round, so the checks on the list do not depend
        // on the round before.
        state->archiveCandidateSearch().setResult({candidate, other});
        std::optional<Entry> outcome;
        state->archiveCandidate(candidate, [&](Entry result) { outcome = result; });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        EXPECT_FALSE(state->isArchiving());
        return outcome.value_or(Entry{});
    };

    // Reported as made, but no zip on disk: nothing moves.
    EXPECT_FALSE(archive());
    EXPECT_TRUE(quarantined.empty());
    EXPECT_EQ(state->archiveCandidates().size(), 2U);
    // The entries are not listed again either, since no archive was accepted.
    EXPECT_EQ(entryLoads.load(), 0);

    // Two bytes are enough: what counts here is that the file exists, not that it can be unpacked.
    SorrelTesting::writeFile(zip, "PK");
    quarantineFails = true;
    // The archive itself was made, so its entry is handed back and the list of entries is
    // refreshed although the quarantine refused the original.
    EXPECT_EQ(archive(), entry);
    EXPECT_EQ(state->archiveCandidates().size(), 2U) << "the original stayed: so does its row";
    EXPECT_EQ(state->archiveEntries(), std::vector{entry});

    quarantineFails = false;
    EXPECT_EQ(archive(), entry);
    EXPECT_EQ(state->archiveCandidates(), std::vector{other});
    ASSERT_EQ(quarantined.size(), 1U);
    // Path, name and size are carried over from the candidate. The reason names the zip by its
    // file name, Report-1.zip, without the folder.
    const SorrelCore::ScanItem &item = quarantined.front();
    EXPECT_EQ(item.path, candidate.path);
    EXPECT_EQ(item.displayName, "Report");
    EXPECT_EQ(item.sizeBytes, 42);
    EXPECT_EQ(item.categoryID, "smart-archive");
    EXPECT_EQ(item.riskLevel, SorrelCore::CleanupRiskLevel::advanced);
    EXPECT_EQ(item.reason, "Archived to Report-1.zip");
    // The candidate above does have a modification time, so an empty one here shows that it is not
    // carried over.
    EXPECT_FALSE(item.lastModifiedAt);
}

// The restore fails once and then succeeds, with the same entry both times.
TEST_F(LongOperationsTest, AFailedArchiveRestoreReportsTheErrorAndKeepsTheList)
{
    SorrelCore::ArchiveEntry entry;
    entry.id = SorrelCore::Uuid::generate();
    std::atomic<bool> fail = true;
    fakes.archive->onRestore = [&](const auto &) {
        if (fail)
            throw std::runtime_error("destinationExists");
    };
    // The engine lists no entries, so the stored entry disappears from the state only if the list
    // is read again.
    fakes.archive->onEntries = [] { return std::vector<SorrelCore::ArchiveEntry>{}; };
    const auto state = makeEnvironment();
    state->setArchiveEntries({entry});

    std::optional<std::optional<std::string>> outcome;
    state->restoreArchiveEntry(entry, [&](auto error) { outcome = error; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    // The text of the exception reaches the caller unchanged.
    EXPECT_EQ(*outcome, "destinationExists");
    // The entry is still there, so a failed restore did not load the list again.
    EXPECT_EQ(state->archiveEntries(), std::vector{entry});

    fail = false;
    outcome.reset();
    state->restoreArchiveEntry(entry, [&](auto error) { outcome = error; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
    EXPECT_TRUE(state->archiveEntries().empty());
}

TEST_F(LongOperationsTest, ANewerStorageLoadStopsTheOlderAndOnlyTheNewestIsShown)
{
    // Opening a folder and going Back before it has loaded: the load of the folder left is
    // told to stop, "Scanning…" ends with the newest load, and whatever the older load hands
    // back late, a result or a failure, is never shown.
    const fs::path a = home.home() / "A", b = home.home() / "B";
    // Two choices give four cases: which load ends first, and whether the older one ends with
    // entries or with an error.
    const struct
    {
        const char *name;
        bool olderEndsFirst;
        bool olderFails;
    } cases[] = {
        {"the older hands back its entries after the newer ends", false, false},
        {"the older fails after the newer ends", false, true},
        {"the older hands back its entries before the newer ends", true, false},
        {"the older fails before the newer ends", true, true},
    };
    for (const auto &c : cases) {
        // The engine holds each load at its folder's gate until the test opens it, whether
        // or not it was told to stop, and notes when it was told.
        Gate gateA, gateB;
        std::atomic<bool> aToldToStop = false, bToldToStop = false;
        fakes.storageMap->onBreakdown = [&](const fs::path &folder, const auto &,
                                            std::stop_token stop) {
            const bool isA = folder == a;
            // The callback runs on the thread that requests the stop, or at once if the stop was
            // requested before. The note is therefore made even while the load is held at its
            // gate.
            std::stop_callback noteStop(stop, [&] { (isA ? aToldToStop : bToldToStop) = true; });
            (isA ? gateA : gateB).pass();
            if (isA && c.olderFails)
                throw SorrelCore::ScanCancelledError();
            return std::vector{SorrelCore::StorageBreakdownEntry({}, folder / "child", 1, false),
                               SorrelCore::StorageBreakdownEntry({}, folder / "other", 0, false)};
        };
        const auto state = makeEnvironment();
        // Whatever fails, no load is left waiting when the state object goes.
        struct Release
        {
            // Declared after the state and so destroyed before it. If an ASSERT leaves the test
            // early, both gates open before the state's destructor has to wait for the workers
            // behind them.
            Gate &a, &b;
            ~Release()
            {
                a.open();
                b.open();
            }
        } release{gateA, gateB};
        bool aDone = false, bDone = false;
        state->loadStorageBreakdown(a, [&] { aDone = true; });
        ASSERT_TRUE(gateA.waitForArrivals()) << c.name;
        // With a single load under way there is nothing to replace it, so no stop may have been
        // requested yet.
        EXPECT_FALSE(aToldToStop) << c.name;
        state->loadStorageBreakdown(b, [&] { bDone = true; });
        ASSERT_TRUE(gateB.waitForArrivals()) << c.name;
        // Starting the second load is what stops the first, while both are still held at their
        // gates.
        SORREL_WAIT_UNTIL(aToldToStop, SorrelTesting::eventWaitMs);
        EXPECT_TRUE(state->isLoadingStorageBreakdown()) << c.name;

        // Checks location, entries and failed flag together, so that neither A's entries nor A's
        // error can slip in unseen. The argument names the moment in a failure message.
        const auto expectBShown = [&](const char *when) {
            EXPECT_EQ(state->storageBreakdownLocation(), b) << c.name << ", " << when;
            ASSERT_EQ(state->storageBreakdown().size(), 2U) << c.name << ", " << when;
            EXPECT_EQ(state->storageBreakdown().front().path(), b / "child")
                << c.name << ", " << when;
            EXPECT_FALSE(state->storageBreakdownLoad().lastRunFailed()) << c.name << ", " << when;
        };
        if (c.olderEndsFirst) {
            gateA.open();
            // The replaced load still calls its done callback, though nothing it brought is shown.
            SORREL_WAIT_UNTIL(aDone, SorrelTesting::eventWaitMs);
            EXPECT_TRUE(state->isLoadingStorageBreakdown()) << c.name << ": the newer still runs";
            // Not even the location is taken from the older load: it stays unset until the newer
            // one ends.
            EXPECT_FALSE(state->storageBreakdownLocation()) << c.name;
            EXPECT_TRUE(state->storageBreakdown().empty()) << c.name;
        }
        gateB.open();
        SORREL_WAIT_UNTIL(bDone, SorrelTesting::eventWaitMs);
        EXPECT_FALSE(state->isLoadingStorageBreakdown()) << c.name;
        EXPECT_FALSE(state->storageBreakdownStartedAt()) << c.name;
        expectBShown("when the newer has ended");
        if (!c.olderEndsFirst) {
            // Made after the newer load has ended, so that only signals raised by the older load's
            // end are counted.
            const StateTesting::ChangeCounter changes(state->storageBreakdownLoad());
            gateA.open();
            SORREL_WAIT_UNTIL(aDone, SorrelTesting::eventWaitMs);
            EXPECT_FALSE(state->isLoadingStorageBreakdown()) << c.name;
            for (const auto part :
                 {LongOperationSignals::Part::result, LongOperationSignals::Part::busy,
                  LongOperationSignals::Part::progress}) {
                // It is not enough that the values stay the same: no signal may be raised, so
                // listeners are not woken by a load that was replaced.
                EXPECT_EQ(changes.count(part), 0) << c.name << ": the older's late end";
            }
            expectBShown("when the older has ended late");
        }
        // Checked last, because neither the older load's end nor its failure may stop the newer
        // one.
        EXPECT_FALSE(bToldToStop) << c.name;
    }
}

// The caller's own token ends the run here, not a newer run. The engine answers with an error, and
// the state stores the empty list that stands for a failure.
TEST_F(LongOperationsTest, AScreenStopsTheSearchItStartedAndTheFailureValueIsStored)
{
    Gate gate;
    fakes.duplicates->onFind = [&](const auto &, const auto &, std::stop_token stop) {
        // The wait ends when the gate opens or when a stop is requested, so the token is asked
        // again afterwards to tell which it was.
        gate.pass(stop);
        if (stop.stop_requested())
            throw SorrelCore::CancellationError();
        // The inner braces make one blank group, not an empty list, so a run that missed the stop
        // would fail the check for emptiness below.
        return std::vector<SorrelCore::DuplicateGroup>{{}};
    };
    const auto state = makeEnvironment();
    // Also one blank group, so that there is something for the failure value to replace.
    state->duplicateFileSearch().setResult({{}});
    std::stop_source screen;
    bool finished = false;
    state->findDuplicateFiles([&] { finished = true; }, screen.get_token());
    ASSERT_TRUE(gate.waitForArrivals());
    screen.request_stop();
    // The done callback comes for a stopped run as well, so a screen can rely on it to learn of
    // the end.
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_TRUE(state->duplicateGroups().empty());
    EXPECT_FALSE(state->isFindingDuplicateFiles());
    EXPECT_FALSE(state->duplicateFilesStartedAt());
}

} // namespace
} // namespace SorrelApp
