/*
 * Stands in for the engines behind the state object: each override hands its arguments straight to
 * a public std::function member, so a test changes behaviour by assigning a lambda instead of
 * deriving a class. A call runs on the caller's thread and returns whatever the handler returns,
 * and an exception thrown by the handler passes through. The fakes keep no records and are not
 * wired to one another, so handlers that must agree have to share state themselves. FakeEngines
 * holds the fakes by shared_ptr and copies those pointers into the dependencies, which leaves the
 * test and the state object looking at the same instances. A handler must never be left empty,
 * since calling an empty std::function throws std::bad_function_call.
 */
#pragma once

// A fake of every engine the state object holds, each answering through a replaceable
// std::function (empty results by default), and FakeEngines, which hands them all to an
// AppEnvironment. Plain C++ apart from the state object itself, so benchmarks use it too.

#include "SorrelApp/cleanup/DefaultSafetyEngine.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/Uuid.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace SorrelApp::StateTesting {

using ProgressFn = SorrelCore::OperationProgressCallback;

// Both scan() overrides end in the one handler, so a test replaces a single function to cover
// Smart Scans and category scans. Overriding a name hides the other overloads of the base class;
// the using-declaration keeps them callable through the fake's own type, which is what FakeEngines
// exposes. The other fakes repeat this for the same reason.
struct FakeScanEngine final : SorrelCore::ScanEngine
{
    using SorrelCore::ScanEngine::scan;
    // categoryID is absent for a Smart Scan. By default: a completed run without items whose
    // categoryIDs are the category asked for (none for a Smart Scan).
    std::function<SorrelCore::ScanRun(const std::optional<std::string> &categoryID,
                                      const SorrelCore::ScanProgressCallback &, std::stop_token)>
        onScan = [](const std::optional<std::string> &categoryID,
                    const SorrelCore::ScanProgressCallback &, std::stop_token) {
            // A fresh ID for each call keeps two runs apart even when they cover the same
            // category.
            SorrelCore::ScanRun run{.id = SorrelCore::Uuid::generate(),
                                    .startedAt = SorrelCore::now()};
            // Copied from the start, not read from the clock again, so the run lasts exactly zero
            // and can never end before it began.
            run.finishedAt = run.startedAt;
            run.status = SorrelCore::ScanRunStatus::completed;
            // A scan of "system-junk" yields categoryIDs {"system-junk"}; without a category the
            // member keeps its default.
            if (categoryID)
                run.categoryIDs = {*categoryID};
            return run;
        };

    SorrelCore::ScanRun scan(const SorrelCore::ScanProgressCallback &progress,
                             std::stop_token stop) const override
    {
        // nullopt, not an empty string, is what marks a Smart Scan for the handler.
        return onScan(std::nullopt, progress, stop);
    }
    SorrelCore::ScanRun scan(const std::string &categoryID,
                             const SorrelCore::ScanProgressCallback &progress,
                             std::stop_token stop) const override
    {
        // The string becomes an optional that holds a value, so even an empty ID reaches the
        // handler as a category and not as a Smart Scan.
        return onScan(categoryID, progress, stop);
    }
};

// Three independent handlers without a shared list: what onQuarantine returns is not remembered,
// and onRestore and onDelete accept an item whether or not it was ever quarantined here. A test
// that needs such a link captures its own container in the lambdas.
struct FakeQuarantineEngine final : SorrelCore::QuarantineEngine
{
    // By default every item is quarantined, with a record of its own.
    std::function<SorrelCore::QuarantineResult(const std::vector<SorrelCore::ScanItem> &)>
        onQuarantine = [](const std::vector<SorrelCore::ScanItem> &items) {
            // Only the quarantined list is filled, so the other members of the result keep their
            // defaults.
            SorrelCore::QuarantineResult result;
            // One record for each item, in input order: two items give two records, an empty input
            // gives an empty result, and an item passed twice gets two records with different IDs.
            // Path, category and size come from the item; fields not named here keep their
            // defaults. No file is touched.
            for (const SorrelCore::ScanItem &item : items)
                result.quarantined.push_back({.id = SorrelCore::Uuid::generate(),
                                              .originalPath = item.path,
                                              .categoryID = item.categoryID,
                                              .sizeBytes = item.sizeBytes});
            return result;
        };
    // Returning normally is the only sign of success, as the function is void. To play a failed
    // restore, assign a handler that throws.
    std::function<void(const SorrelCore::QuarantineItem &)> onRestore = [](const auto &) {};
    // Separate from onRestore, so a test can count or fail deletions without affecting restores.
    std::function<void(const SorrelCore::QuarantineItem &)> onDelete = [](const auto &) {};

    SorrelCore::QuarantineResult
    quarantine(const std::vector<SorrelCore::ScanItem> &items) const override
    {
        return onQuarantine(items);
    }
    void restore(const SorrelCore::QuarantineItem &item) const override { onRestore(item); }
    void permanentlyDelete(const SorrelCore::QuarantineItem &item) const override
    {
        onDelete(item);
    }
};

// Its handler is separate from that of the photo engine, so one search can be held inside its call
// while the other runs freely.
struct FakeDuplicateEngine final : SorrelCore::DuplicateEngine
{
    using SorrelCore::DuplicateEngine::findDuplicates;
    // The default ignores the stop token. A handler that blocks has to watch the token itself, for
    // example by passing it to Gate::pass(), or a cancelled search stays inside the call.
    std::function<std::vector<SorrelCore::DuplicateGroup>(
        const std::vector<std::filesystem::path> &, const ProgressFn &, std::stop_token)>
        onFind = [](const auto &, const auto &, std::stop_token) {
            // The type is spelled out because the lambda's return type is deduced from this
            // expression; a bare {} would not compile.
            return std::vector<SorrelCore::DuplicateGroup>{};
        };
    std::vector<SorrelCore::DuplicateGroup>
    findDuplicates(const std::vector<std::filesystem::path> &roots, const ProgressFn &progress,
                   std::stop_token stop) const override
    {
        return onFind(roots, progress, stop);
    }
};

// Has the same shape as the duplicate file fake, but the groups are of another type, so a handler
// cannot be shared between the two.
struct FakePhotoSimilarityEngine final : SorrelCore::PhotoSimilarityEngine
{
    using SorrelCore::PhotoSimilarityEngine::findSimilarPhotos;
    // Receives the roots exactly as the caller gave them; they need not exist on disk unless a
    // replacement handler reads them.
    std::function<std::vector<SorrelCore::PhotoSimilarityGroup>(
        const std::vector<std::filesystem::path> &, const ProgressFn &, std::stop_token)>
        onFind = [](const auto &, const auto &, std::stop_token) {
            return std::vector<SorrelCore::PhotoSimilarityGroup>{};
        };
    std::vector<SorrelCore::PhotoSimilarityGroup>
    findSimilarPhotos(const std::vector<std::filesystem::path> &roots, const ProgressFn &progress,
                      std::stop_token stop) const override
    {
        return onFind(roots, progress, stop);
    }
};

// This override receives no stop token, so a handler that waits on a Gate is released only by
// Gate::open().
struct FakeMalwareScanner final : SorrelCore::MalwareScanner
{
    using SorrelCore::MalwareScanner::scan;
    // The startup items come from the caller and not from FakeStartupItemEngine. A handler can
    // record them to check what the state object passed on.
    std::function<std::vector<SorrelCore::MalwareFinding>(
        const SorrelCore::SecurityScanContext &, const std::vector<SorrelCore::StartupItem> &,
        const ProgressFn &)>
        onScan = [](const auto &, const auto &, const auto &) {
            return std::vector<SorrelCore::MalwareFinding>{};
        };
    std::vector<SorrelCore::MalwareFinding>
    scan(const SorrelCore::SecurityScanContext &context,
         const std::vector<SorrelCore::StartupItem> &startupItems,
         const ProgressFn &progress) const override
    {
        return onScan(context, startupItems, progress);
    }
};

// Cannot be cancelled through its arguments either: a handler sees the apps and the progress
// callback and nothing else.
struct FakeSecurityAuditor final : SorrelCore::SecurityAuditor
{
    using SorrelCore::SecurityAuditor::audit;
    std::function<std::vector<SorrelCore::SecurityFinding>(
        const std::vector<SorrelCore::InstalledApp> &, const ProgressFn &)>
        onAudit =
            [](const auto &, const auto &) { return std::vector<SorrelCore::SecurityFinding>{}; };
    std::vector<SorrelCore::SecurityFinding>
    audit(const std::vector<SorrelCore::InstalledApp> &apps,
          const ProgressFn &progress) const override
    {
        return onAudit(apps, progress);
    }
};

// Takes the same arguments as the security auditor's fake but answers with one report instead of a
// list of findings.
struct FakePermissionAuditor final : SorrelCore::PermissionAuditor
{
    using SorrelCore::PermissionAuditor::audit;
    // The default is a value-initialised report, so whatever defaults PermissionAuditReport
    // declares are what the caller sees.
    std::function<SorrelCore::PermissionAuditReport(const std::vector<SorrelCore::InstalledApp> &,
                                                    const ProgressFn &)>
        onAudit = [](const auto &, const auto &) { return SorrelCore::PermissionAuditReport{}; };
    SorrelCore::PermissionAuditReport audit(const std::vector<SorrelCore::InstalledApp> &apps,
                                            const ProgressFn &progress) const override
    {
        return onAudit(apps, progress);
    }
};

// The source of the app list in a test. Apps returned here reach the auditors, the leftover engine
// or the update engine only if the caller passes them on.
struct FakeAppInventoryEngine final : SorrelCore::AppInventoryEngine
{
    using SorrelCore::AppInventoryEngine::installedApps;
    // To exercise progress reporting, a replacement calls the first argument itself; the default
    // never does.
    std::function<std::vector<SorrelCore::InstalledApp>(const ProgressFn &, std::stop_token)>
        onList =
            [](const auto &, std::stop_token) { return std::vector<SorrelCore::InstalledApp>{}; };
    std::vector<SorrelCore::InstalledApp> installedApps(const ProgressFn &progress,
                                                        std::stop_token stop) const override
    {
        return onList(progress, stop);
    }
};

// Works from the apps it is given and does not ask the inventory fake, so the two can disagree
// when a test wants them to.
struct FakeAppLeftoverEngine final : SorrelCore::AppLeftoverEngine
{
    using SorrelCore::AppLeftoverEngine::leftovers;
    // The stop token comes last and by value, so a handler may keep its own copy without a
    // lifetime concern. The apps and the progress callback are references and must not be kept
    // past the call.
    std::function<std::vector<SorrelCore::AppLeftoverGroup>(
        const std::vector<SorrelCore::InstalledApp> &, const ProgressFn &, std::stop_token)>
        onFind = [](const auto &, const auto &, std::stop_token) {
            return std::vector<SorrelCore::AppLeftoverGroup>{};
        };
    std::vector<SorrelCore::AppLeftoverGroup>
    leftovers(const std::vector<SorrelCore::InstalledApp> &apps, const ProgressFn &progress,
              std::stop_token stop) const override
    {
        return onFind(apps, progress, stop);
    }
};

// Takes no stop token, so a check that is held open ends only when its handler returns.
struct FakeAppUpdateEngine final : SorrelCore::AppUpdateEngine
{
    using SorrelCore::AppUpdateEngine::checkForUpdates;
    std::function<std::vector<SorrelCore::AppUpdateCandidate>(
        const std::vector<SorrelCore::InstalledApp> &, const ProgressFn &)>
        onCheck = [](const auto &, const auto &) {
            return std::vector<SorrelCore::AppUpdateCandidate>{};
        };
    std::vector<SorrelCore::AppUpdateCandidate>
    checkForUpdates(const std::vector<SorrelCore::InstalledApp> &apps,
                    const ProgressFn &progress) const override
    {
        return onCheck(apps, progress);
    }
};

// Listing and switching are unconnected: after setEnabled(item, false) the default onList still
// returns an empty list, and a replaced one returns what it did before. To show a switch taking
// effect, let both handlers capture the same vector.
struct FakeStartupItemEngine final : SorrelCore::StartupItemEngine
{
    using SorrelCore::StartupItemEngine::listItems;
    std::function<std::vector<SorrelCore::StartupItem>(const ProgressFn &)> onList =
        [](const auto &) { return std::vector<SorrelCore::StartupItem>{}; };
    // The bool is the wanted state, not a request to toggle, so calling twice with true asks for
    // the same thing twice.
    std::function<void(const SorrelCore::StartupItem &, bool)> onSetEnabled = [](const auto &,
                                                                                 bool) {};
    std::vector<SorrelCore::StartupItem> listItems(const ProgressFn &progress) const override
    {
        return onList(progress);
    }
    void setEnabled(const SorrelCore::StartupItem &item, bool enabled) const override
    {
        onSetEnabled(item, enabled);
    }
};

// Plan, apply and undo are three separate handlers. The plan given to onApply is the caller's, and
// onUndo gets a result the caller kept, so a test can check that the right object came back at
// each step.
struct FakeFileOrganiserEngine final : SorrelCore::FileOrganiserEngine
{
    using SorrelCore::FileOrganiserEngine::plan;
    // Only planning passes its stop token to the handler.
    std::function<SorrelCore::OrganisationPlan(const std::filesystem::path &,
                                               SorrelCore::OrganisationRuleKind, const ProgressFn &,
                                               std::stop_token)>
        onPlan = [](const auto &, auto, const auto &, std::stop_token) {
            return SorrelCore::OrganisationPlan{};
        };
    std::function<SorrelCore::OrganisationResult(const SorrelCore::OrganisationPlan &)> onApply =
        [](const auto &) { return SorrelCore::OrganisationResult{}; };
    // Takes a result and returns one of the same type: the argument describes the move being
    // undone, the return value the undoing itself.
    std::function<SorrelCore::OrganisationResult(const SorrelCore::OrganisationResult &)> onUndo =
        [](const auto &) { return SorrelCore::OrganisationResult{}; };
    SorrelCore::OrganisationPlan plan(const std::filesystem::path &folder,
                                      SorrelCore::OrganisationRuleKind rule,
                                      const ProgressFn &progress,
                                      std::stop_token stop) const override
    {
        return onPlan(folder, rule, progress, stop);
    }
    // The stop token is left unnamed and is not forwarded, so onApply cannot notice a cancellation
    // and always runs to its own end.
    SorrelCore::OrganisationResult apply(const SorrelCore::OrganisationPlan &plan,
                                         std::stop_token) const override
    {
        return onApply(plan);
    }
    // Drops its token in the same way as apply().
    SorrelCore::OrganisationResult undo(const SorrelCore::OrganisationResult &result,
                                        std::stop_token) const override
    {
        return onUndo(result);
    }
};

// archive() and entries() do not know of each other by default: an archived candidate does not
// appear in the next listing unless the test's handlers share a container.
struct FakeArchiveEngine final : SorrelCore::ArchiveEngine
{
    using SorrelCore::ArchiveEngine::candidates;
    // The int is the age limit in days. The fake does no filtering by it, so 30 and 365 give the
    // same answer unless the handler looks at the number.
    std::function<std::vector<SorrelCore::ArchiveCandidate>(
        const std::vector<std::filesystem::path> &, int, const ProgressFn &, std::stop_token)>
        onCandidates = [](const auto &, int, const auto &, std::stop_token) {
            return std::vector<SorrelCore::ArchiveCandidate>{};
        };
    // The default entry is blank and carries nothing over from the candidate. A test that later
    // looks for the entry must build one from the argument.
    std::function<SorrelCore::ArchiveEntry(const SorrelCore::ArchiveCandidate &)> onArchive =
        [](const auto &) { return SorrelCore::ArchiveEntry{}; };
    // Asked afresh on every entries() call, so a handler reading captured state can answer
    // differently each time.
    std::function<std::vector<SorrelCore::ArchiveEntry>()> onEntries = [] {
        return std::vector<SorrelCore::ArchiveEntry>{};
    };
    std::function<void(const SorrelCore::ArchiveEntry &)> onRestore = [](const auto &) {};
    std::vector<SorrelCore::ArchiveCandidate>
    candidates(const std::vector<std::filesystem::path> &roots, int olderThanDays,
               const ProgressFn &progress, std::stop_token stop) const override
    {
        return onCandidates(roots, olderThanDays, progress, stop);
    }
    SorrelCore::ArchiveEntry archive(const SorrelCore::ArchiveCandidate &candidate) const override
    {
        return onArchive(candidate);
    }
    std::vector<SorrelCore::ArchiveEntry> entries() const override { return onEntries(); }
    void restore(const SorrelCore::ArchiveEntry &entry) const override { onRestore(entry); }
};

// The folder is only handed on, so a handler can return different entries for different folders to
// play a walk down a tree.
struct FakeStorageMapEngine final : SorrelCore::StorageMapEngine
{
    using SorrelCore::StorageMapEngine::breakdown;
    // Entries go back in the handler's order; the fake does not sort or total them.
    std::function<std::vector<SorrelCore::StorageBreakdownEntry>(
        const std::filesystem::path &, const ProgressFn &, std::stop_token)>
        onBreakdown = [](const auto &, const auto &, std::stop_token) {
            return std::vector<SorrelCore::StorageBreakdownEntry>{};
        };
    std::vector<SorrelCore::StorageBreakdownEntry> breakdown(const std::filesystem::path &folder,
                                                             const ProgressFn &progress,
                                                             std::stop_token stop) const override
    {
        return onBreakdown(folder, progress, stop);
    }
};

// A fake for every engine; dependencies() hands them (and the real safety engine) to the
// state object. Replace a fake's functions before building the state object: the workers
// read them from other threads.
struct FakeEngines
{
    // Made together with the FakeEngines object, so two such objects share nothing. A copy of one,
    // however, copies the pointers and shares every fake with it.
    std::shared_ptr<FakeScanEngine> scan = std::make_shared<FakeScanEngine>();
    std::shared_ptr<FakeQuarantineEngine> quarantine = std::make_shared<FakeQuarantineEngine>();
    std::shared_ptr<FakeDuplicateEngine> duplicates = std::make_shared<FakeDuplicateEngine>();
    std::shared_ptr<FakePhotoSimilarityEngine> photos =
        std::make_shared<FakePhotoSimilarityEngine>();
    std::shared_ptr<FakeMalwareScanner> malware = std::make_shared<FakeMalwareScanner>();
    std::shared_ptr<FakeSecurityAuditor> securityAuditor = std::make_shared<FakeSecurityAuditor>();
    std::shared_ptr<FakePermissionAuditor> permissionAuditor =
        std::make_shared<FakePermissionAuditor>();
    std::shared_ptr<FakeAppInventoryEngine> inventory = std::make_shared<FakeAppInventoryEngine>();
    std::shared_ptr<FakeAppLeftoverEngine> leftovers = std::make_shared<FakeAppLeftoverEngine>();
    std::shared_ptr<FakeAppUpdateEngine> updates = std::make_shared<FakeAppUpdateEngine>();
    std::shared_ptr<FakeStartupItemEngine> startupItems = std::make_shared<FakeStartupItemEngine>();
    std::shared_ptr<FakeFileOrganiserEngine> organiser =
        std::make_shared<FakeFileOrganiserEngine>();
    std::shared_ptr<FakeArchiveEngine> archive = std::make_shared<FakeArchiveEngine>();
    std::shared_ptr<FakeStorageMapEngine> storageMap = std::make_shared<FakeStorageMapEngine>();

    // Every engine a fake (the safety engine the real one); the stores and the exclusions store
    // left to the state object's defaults.
    AppEnvironment::Dependencies dependencies() const
    {
        // Copies the pointers, so repeated calls hand out the same fakes, while the safety engine
        // and the report generator are new each time. Pointing a member such as scan at another
        // object afterwards does not reach dependencies already handed out. Designated
        // initialisers must follow the declaration order of Dependencies, and members not named
        // keep their defaults.
        return {.scanEngine = scan,
                .safetyEngine = std::make_shared<DefaultSafetyEngine>(),
                .quarantineEngine = quarantine,
                .duplicateEngine = duplicates,
                .photoSimilarityEngine = photos,
                .malwareScanner = malware,
                .securityAuditor = securityAuditor,
                .permissionAuditor = permissionAuditor,
                .reportGenerator = std::make_shared<SorrelCore::StubReportGenerator>(),
                .appInventoryEngine = inventory,
                .appLeftoverEngine = leftovers,
                .appUpdateEngine = updates,
                .startupItemEngine = startupItems,
                .fileOrganiserEngine = organiser,
                .archiveEngine = archive,
                .storageMapEngine = storageMap};
    }
};

} // namespace SorrelApp::StateTesting
