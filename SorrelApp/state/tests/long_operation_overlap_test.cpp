#include "SorrelApp/state/AppEnvironment.h"

#include "SorrelApp/state/tests/support/StateTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// Two runs of one operation overlap (a scheduled run and a screen's): the newest run's result
// stands, an older run never overwrites it, and the busy state lasts until the last run ends;
// for an operation whose newer run stops the older (the storage map), until the newest ends.
// One table of the orders in which two runs begin and end, played on every operation.

namespace SorrelApp {
namespace {

namespace fs = std::filesystem;
using StateTesting::FakeEngines;
using StateTesting::Gate;
using StateTesting::StateTest;
using StateTesting::waitUntil;

// The engine calls of the two runs: the first call to arrive is run 0, the next run 1, each
// held at its gate until the test lets it end.
class Calls final
{
public:
    // Engine side: waits at this call's gate and returns the call's number.
    int pass()
    {
        const int number = m_next++;
        m_gates[number].pass();
        return number;
    }
    Gate &gate(int number) { return m_gates[number]; }

private:
    std::atomic<int> m_next = 0;
    Gate m_gates[2];
};

SorrelCore::ScanItem anItem()
{
    return {.id = SorrelCore::Uuid::generate(), .path = "/tmp/item", .displayName = "item"};
}

// `count` values made by `make`: a run's result is marked by its size, call n giving n + 1.
template <typename Value, typename Make>
std::vector<Value> marked(int count, Make make)
{
    std::vector<Value> values;
    for (int i = 0; i < count; ++i)
        values.push_back(make());
    return values;
}

template <typename Value>
std::vector<Value> marked(int count)
{
    return marked<Value>(count, [] { return Value{}; });
}

// A completed scan run with `count` items.
SorrelCore::ScanRun runWithItems(int count)
{
    SorrelCore::ScanRun run;
    run.id = SorrelCore::Uuid::generate();
    run.status = SorrelCore::ScanRunStatus::completed;
    run.items = marked<SorrelCore::ScanItem>(count, anItem);
    return run;
}

// The mark of a shown list: the number of the run it came from, -1 when none has written.
int markOf(std::size_t size)
{
    return static_cast<int>(size) - 1;
}

// One operation as the table plays it: `hold` makes its fake engine hold each call in `calls`
// and return a result marked with the call's number; `start` begins a run that calls `done`
// at its end; `busy` reads its busy state; `shown` the mark of the result the state shows
// (absent for an operation whose result goes to its caller alone); `newerStopsOlder` whether a
// run that begins replaces the runs still going, so the busy state ends with the newest run.
struct Operation
{
    const char *name;
    std::function<void(FakeEngines &, Calls &)> hold;
    std::function<void(AppEnvironment &, std::function<void()>)> start;
    std::function<bool(const AppEnvironment &)> busy;
    std::function<int(const AppEnvironment &)> shown;
    bool newerStopsOlder = false;
};

const Operation operations[] = {
    {"Smart Scan",
     [](FakeEngines &f, Calls &calls) {
         f.scan->onScan = [&calls](const auto &, const auto &, std::stop_token) {
             return runWithItems(calls.pass() + 1);
         };
     },
     [](AppEnvironment &s, auto done) { s.runSmartScan(done); },
     [](const AppEnvironment &s) { return s.isScanning(); },
     [](const AppEnvironment &s) {
         return s.latestScanRun() ? markOf(s.latestScanRun()->items.size()) : -1;
     }},
    {"category scan",
     [](FakeEngines &f, Calls &calls) {
         f.scan->onScan = [&calls](const auto &, const auto &, std::stop_token) {
             return runWithItems(calls.pass() + 1);
         };
     },
     [](AppEnvironment &s, auto done) { s.scanCategory("downloads", done); },
     [](const AppEnvironment &s) { return s.isScanning(); },
     [](const AppEnvironment &s) {
         const auto found = s.categoryRuns().find("downloads");
         return found == s.categoryRuns().end() ? -1 : markOf(found->second.items.size());
     }},
    {"duplicate files",
     [](FakeEngines &f, Calls &calls) {
         f.duplicates->onFind = [&calls](const auto &, const auto &, std::stop_token) {
             return marked<SorrelCore::DuplicateGroup>(calls.pass() + 1, [] {
                 const SorrelCore::ScanItem item = anItem();
                 return SorrelCore::DuplicateGroup(
                     SorrelCore::Uuid::generate(), {item},
                     SorrelCore::DuplicateMatchMethod::fullContentHash, item.id);
             });
         };
     },
     [](AppEnvironment &s, auto done) { s.findDuplicateFiles(done); },
     [](const AppEnvironment &s) { return s.isFindingDuplicateFiles(); },
     [](const AppEnvironment &s) { return markOf(s.duplicateGroups().size()); }},
    {"duplicate photos",
     [](FakeEngines &f, Calls &calls) {
         f.photos->onFind = [&calls](const auto &, const auto &, std::stop_token) {
             return marked<SorrelCore::PhotoSimilarityGroup>(calls.pass() + 1, [] {
                 const SorrelCore::ScanItem item = anItem();
                 return SorrelCore::PhotoSimilarityGroup(SorrelCore::Uuid::generate(), {item},
                                                         SorrelCore::PhotoMatchType::similar,
                                                         item.id);
             });
         };
     },
     [](AppEnvironment &s, auto done) { s.findDuplicatePhotos(done); },
     [](const AppEnvironment &s) { return s.isFindingDuplicatePhotos(); },
     [](const AppEnvironment &s) { return markOf(s.photoGroups().size()); }},
    {"installed applications",
     [](FakeEngines &f, Calls &calls) {
         f.inventory->onList = [&calls](const auto &, std::stop_token) {
             return marked<SorrelCore::InstalledApp>(calls.pass() + 1);
         };
     },
     [](AppEnvironment &s, auto done) { s.loadInstalledApps(done); },
     [](const AppEnvironment &s) { return s.isLoadingInstalledApps(); },
     [](const AppEnvironment &s) { return markOf(s.installedApps().size()); }},
    {"application leftovers",
     [](FakeEngines &f, Calls &calls) {
         f.leftovers->onFind = [&calls](const auto &, const auto &, std::stop_token) {
             return marked<SorrelCore::AppLeftoverGroup>(calls.pass() + 1);
         };
     },
     [](AppEnvironment &s, auto done) { s.findAppLeftovers(done); },
     [](const AppEnvironment &s) { return s.isFindingAppLeftovers(); },
     [](const AppEnvironment &s) { return markOf(s.appLeftoverGroups().size()); }},
    {"update check",
     [](FakeEngines &f, Calls &calls) {
         f.updates->onCheck = [&calls](const auto &, const auto &) {
             return marked<SorrelCore::AppUpdateCandidate>(calls.pass() + 1);
         };
     },
     [](AppEnvironment &s, auto done) { s.checkForAppUpdates(done); },
     [](const AppEnvironment &s) { return s.isCheckingForAppUpdates(); },
     [](const AppEnvironment &s) {
         return s.appUpdateCandidates() ? markOf(s.appUpdateCandidates()->size()) : -1;
     }},
    {"startup items",
     [](FakeEngines &f, Calls &calls) {
         f.startupItems->onList = [&calls](const auto &) {
             return marked<SorrelCore::StartupItem>(calls.pass() + 1);
         };
     },
     [](AppEnvironment &s, auto done) { s.loadStartupItems(done); },
     [](const AppEnvironment &s) { return s.isLoadingStartupItems(); },
     [](const AppEnvironment &s) { return markOf(s.startupItems().size()); }},
    {"malware scan",
     [](FakeEngines &f, Calls &calls) {
         f.malware->onScan = [&calls](const auto &, const auto &, const auto &) {
             return marked<SorrelCore::MalwareFinding>(calls.pass() + 1);
         };
     },
     [](AppEnvironment &s, auto done) { s.runMalwareScan(done); },
     [](const AppEnvironment &s) { return s.isScanningForMalware(); },
     [](const AppEnvironment &s) { return markOf(s.malwareFindings().size()); }},
    {"security audit",
     [](FakeEngines &f, Calls &calls) {
         f.securityAuditor->onAudit = [&calls](const auto &, const auto &) {
             return marked<SorrelCore::SecurityFinding>(calls.pass() + 1);
         };
     },
     [](AppEnvironment &s, auto done) { s.runSecurityAudit(done); },
     [](const AppEnvironment &s) { return s.isRunningSecurityAudit(); },
     [](const AppEnvironment &s) { return markOf(s.securityFindings().size()); }},
    {"permission audit",
     [](FakeEngines &f, Calls &calls) {
         f.permissionAuditor->onAudit = [&calls](const auto &, const auto &) {
             SorrelCore::PermissionAuditReport report;
             report.profiles = marked<SorrelCore::AppPermissionProfile>(calls.pass() + 1);
             return report;
         };
     },
     [](AppEnvironment &s, auto done) { s.runPermissionAudit(done); },
     [](const AppEnvironment &s) { return s.isRunningPermissionAudit(); },
     [](const AppEnvironment &s) {
         return s.permissionAuditReport() ? markOf(s.permissionAuditReport()->profiles.size()) : -1;
     }},
    {"organisation plan",
     [](FakeEngines &f, Calls &calls) {
         f.organiser->onPlan = [&calls](const auto &, auto, const auto &, std::stop_token) {
             SorrelCore::OrganisationPlan plan;
             plan.moves = marked<SorrelCore::OrganisationMove>(calls.pass() + 1);
             return plan;
         };
     },
     [](AppEnvironment &s, auto done) {
         s.planOrganisation("/tmp", SorrelCore::OrganisationRuleKind::byFileType, done);
     },
     [](const AppEnvironment &s) { return s.isPlanningOrganisation(); },
     [](const AppEnvironment &s) {
         return s.organisationPlan() ? markOf(s.organisationPlan()->moves.size()) : -1;
     }},
    {"archive candidates",
     [](FakeEngines &f, Calls &calls) {
         f.archive->onCandidates = [&calls](const auto &, int, const auto &, std::stop_token) {
             return marked<SorrelCore::ArchiveCandidate>(calls.pass() + 1, [] {
                 SorrelCore::ArchiveCandidate candidate;
                 candidate.id = SorrelCore::Uuid::generate();
                 return candidate;
             });
         };
     },
     [](AppEnvironment &s, auto done) { s.findArchiveCandidates(90, done); },
     [](const AppEnvironment &s) { return s.isFindingArchiveCandidates(); },
     [](const AppEnvironment &s) { return markOf(s.archiveCandidates().size()); }},
    {"storage map",
     [](FakeEngines &f, Calls &calls) {
         f.storageMap->onBreakdown = [&calls](const auto &, const auto &, std::stop_token) {
             return marked<SorrelCore::StorageBreakdownEntry>(calls.pass() + 1);
         };
     },
     [](AppEnvironment &s, auto done) { s.loadStorageBreakdown("/tmp", done); },
     [](const AppEnvironment &s) { return s.isLoadingStorageBreakdown(); },
     [](const AppEnvironment &s) { return markOf(s.storageBreakdown().size()); }, true},
    // Steps whose result goes to their caller: only the busy state is the state's.
    {"quarantine step",
     [](FakeEngines &f, Calls &calls) {
         f.quarantine->onQuarantine = [&calls](const auto &) {
             calls.pass();
             return SorrelCore::QuarantineResult{};
         };
     },
     [](AppEnvironment &s, auto done) { s.quarantineScanItems({}, [done](auto) { done(); }); },
     [](const AppEnvironment &s) { return s.isQuarantining(); },
     {}},
    {"undoing an organisation",
     [](FakeEngines &f, Calls &calls) {
         f.organiser->onUndo = [&calls](const auto &) {
             calls.pass();
             return SorrelCore::OrganisationResult{};
         };
     },
     [](AppEnvironment &s, auto done) { s.undoOrganisation({}, [done](auto) { done(); }); },
     [](const AppEnvironment &s) { return s.isOrganising(); },
     {}},
    {"archiving",
     [](FakeEngines &f, Calls &calls) {
         f.archive->onArchive = [&calls](const auto &) {
             calls.pass();
             SorrelCore::ArchiveEntry entry;
             entry.archivePath = "/nonexistent/archive.zip";
             return entry;
         };
     },
     [](AppEnvironment &s, auto done) { s.archiveCandidate({}, [done](auto) { done(); }); },
     [](const AppEnvironment &s) { return s.isArchiving(); },
     {}},
};

// One step of an order: run 0 (begun first) or run 1 begins, or ends; after an end, whether
// the operation is busy and the mark of the result shown.
struct Step
{
    bool begins;
    int run;
    bool busyAfter = false;
    int shownAfter = -1;
};

struct Order
{
    const char *name;
    std::vector<Step> steps;
};

const Order orders[] = {
    {"one after the other",
     {{.begins = true, .run = 0},
      {.begins = false, .run = 0, .busyAfter = false, .shownAfter = 0},
      {.begins = true, .run = 1},
      {.begins = false, .run = 1, .busyAfter = false, .shownAfter = 1}}},
    {"the older ends first: its result is dropped",
     {{.begins = true, .run = 0},
      {.begins = true, .run = 1},
      {.begins = false, .run = 0, .busyAfter = true, .shownAfter = -1},
      {.begins = false, .run = 1, .busyAfter = false, .shownAfter = 1}}},
    {"the newer ends first: its result stands",
     {{.begins = true, .run = 0},
      {.begins = true, .run = 1},
      {.begins = false, .run = 1, .busyAfter = true, .shownAfter = 1},
      {.begins = false, .run = 0, .busyAfter = false, .shownAfter = 1}}},
};

using LongOperationOverlapTest = StateTest;

TEST_F(LongOperationOverlapTest, TheNewestRunStandsAndTheBusyStateLastsUntilTheLastEnds)
{
    for (const Operation &operation : operations) {
        for (const Order &order : orders) {
            const std::string name = std::string(operation.name) + ", " + order.name;
            Calls calls;
            fakes = FakeEngines{};
            operation.hold(fakes, calls);
            const auto environment = makeEnvironment();
            AppEnvironment &state = *environment;
            bool ended[2] = {false, false};
            int newest = -1;
            // Whatever fails, no call is left waiting when the state object goes.
            struct Release
            {
                Calls &calls;
                ~Release()
                {
                    calls.gate(0).open();
                    calls.gate(1).open();
                }
            } release{calls};

            for (const Step &step : order.steps) {
                if (step.begins) {
                    newest = step.run;
                    operation.start(state, [&ended, run = step.run] { ended[run] = true; });
                    // The next run begins only when this one's call has arrived, so that the
                    // calls are numbered as the runs.
                    ASSERT_TRUE(calls.gate(step.run).waitForArrivals()) << name;
                    EXPECT_TRUE(operation.busy(state)) << name;
                    continue;
                }
                calls.gate(step.run).open();
                ASSERT_TRUE(waitUntil([&] { return ended[step.run]; })) << name;
                const bool busyAfter = operation.newerStopsOlder ? !ended[newest] : step.busyAfter;
                EXPECT_EQ(operation.busy(state), busyAfter)
                    << name << ", after run " << step.run << " ended";
                if (operation.shown) {
                    EXPECT_EQ(operation.shown(state), step.shownAfter)
                        << name << ", after run " << step.run << " ended";
                }
            }
        }
    }
}

} // namespace
} // namespace SorrelApp
