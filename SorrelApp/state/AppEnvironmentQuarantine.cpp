/*
 * Moves items into quarantine, restores or deletes them, and keeps the lists on show in step with
 * what really moved. The methods for categories, duplicates, leftovers, apps and malware all go
 * through quarantineThenPrune, which calls quarantineScanItems and then a prune function for the
 * list concerned. Restoring and deleting share runQuarantineItemStep. File work and the reading of
 * the new listing happen in one worker job, and members are changed only in the completion
 * callbacks. The order there is fixed: listing, then pruning, then done.
 */
#include "SorrelApp/state/AppEnvironment.h"

#include "SorrelApp/cleanup/FailureReason.h"
#include "SorrelApp/state/QuarantineSelection.h"

#include <algorithm>

namespace SorrelApp {

namespace {

using namespace QuarantineSelection;

// The result and the listing read after it travel together, so the completion can show the new
// state and report on it in one go.
struct QuarantineStep
{
    SorrelCore::QuarantineResult result;
    NumberedQuarantineListing listing;
};

// When error is set, the listing was never read and is only a default value, so it must not be
// shown.
struct ItemStep
{
    std::optional<std::string> error;
    NumberedQuarantineListing listing;
};

} // namespace

void AppEnvironment::quarantineScanItems(std::vector<SorrelCore::ScanItem> items,
                                         QuarantineDone done)
{
    // The run spans the file moves and the reading of the listing, and ends before done is called,
    // so done may start another quarantine without finding this one still running.
    const LongOperationRun run = m_quarantining.begin(now());
    runOnWorker<QuarantineStep>(
        WorkerRegistry::WorkKind::fileMoving, {},
        [engine = quarantineEngine(), store = quarantineStore(),
         described = m_deps.describedQuarantineItems, reads = m_quarantineReads,
         items = std::move(items)](std::stop_token) {
            QuarantineStep step;
            try {
                // A throw is turned into an ordinary result for the same items, so callers look at
                // result.failed in either case and need no separate error path.
                step.result = engine->quarantine(items);
            } catch (...) {
                step.result = unexpectedFailure(items);
            }
            // The list is read again whatever happened: items moved before a failure are
            // listed when their records were written.
            step.listing = readNumberedQuarantineListing(*reads, store, described);
            return step;
        },
        [this, run, done = std::move(done)](Outcome<QuarantineStep> outcome) {
            // The step catches every failure itself, so there is always a value.
            QuarantineStep step = outcome.value ? std::move(*outcome.value) : QuarantineStep{};
            // The listing is shown before done, so pruning and the caller's callback already see
            // the new quarantine list.
            showQuarantineListing(std::move(step.listing));
            m_quarantining.end(run);
            if (done)
                done(std::move(step.result));
        });
}

void AppEnvironment::quarantineThenPrune(
    std::vector<SorrelCore::ScanItem> items,
    std::function<void(const SorrelCore::QuarantineResult &, const std::set<SorrelCore::Uuid> &)>
        prune,
    QuarantineDone done)
{
    // The ids must be taken before the items are moved into the next call. They are what the
    // failures are compared with afterwards.
    std::set<SorrelCore::Uuid> offered = itemIDs(items);
    quarantineScanItems(std::move(items),
                        [offered = std::move(offered), prune = std::move(prune),
                         done = std::move(done)](SorrelCore::QuarantineResult result) {
                            const std::set<SorrelCore::Uuid> quarantined =
                                quarantinedItemIDs(offered, result.failed);
                            // Pruned from the lists as they are now, not as they were at the start.
                            prune(result, quarantined);
                            // The result is moved away only here, after prune has read it; the
                            // other order would hand prune an emptied result.
                            if (done)
                                done(std::move(result));
                        });
}

void AppEnvironment::quarantineCategoryItems(std::vector<SorrelCore::ScanItem> items,
                                             std::string categoryID, QuarantineDone done)
{
    quarantineThenPrune(
        std::move(items),
        [this, categoryID = std::move(categoryID)](const SorrelCore::QuarantineResult &,
                                                   const std::set<SorrelCore::Uuid> &quarantined) {
            // The category may have gone from the runs while the files were moving. Testing first
            // also keeps runs[categoryID] from adding an empty entry.
            if (m_categoryRuns.contains(categoryID)) {
                // The map is taken out, edited and handed to the setter as a new value. Until
                // setCategoryRuns is called the member is empty, so nothing may return early in
                // between.
                auto runs = std::exchange(m_categoryRuns, {});
                pruneItems(runs[categoryID].items, quarantined);
                setCategoryRuns(std::move(runs));
            }
            // The same item can be listed in the latest scan too. If that scan covered categories
            // a and b, quarantining from b prunes it, while quarantining from c leaves it alone.
            if (m_latestScanRun && std::ranges::find(m_latestScanRun->categoryIDs, categoryID) !=
                                       m_latestScanRun->categoryIDs.end()) {
                auto run = std::exchange(m_latestScanRun, std::nullopt);
                pruneItems(run->items, quarantined);
                setLatestScanRun(std::move(run));
            }
        },
        std::move(done));
}

// The search is captured by reference and used after the worker has finished, so it must be a
// member that lives as long as this object, as it is in both calls below.
template <typename Group>
void AppEnvironment::quarantineDuplicateLike(std::vector<SorrelCore::ScanItem> items,
                                             LongOperation<std::vector<Group>> &search,
                                             QuarantineDone done)
{
    // The chosen items are checked against the current groups before anything moves. Only the
    // allowed ones go on to quarantine.
    DuplicateSelection selection = quarantineDuplicateSelection(items, search.result());
    quarantineThenPrune(
        std::move(selection.allowed),
        [&search](const SorrelCore::QuarantineResult &,
                  const std::set<SorrelCore::Uuid> &quarantined) {
            search.setResult(rebuildGroups(search.result(), quarantined));
        },
        [refused = std::move(selection.refused),
         done = std::move(done)](SorrelCore::QuarantineResult result) {
            // Refused items are reported as failures beside those from the engine. With five items
            // chosen, two refused and one failing to move, done sees three failures. They are
            // added after pruning, so they play no part in rebuilding the groups.
            result.failed.insert(result.failed.end(), refused.begin(), refused.end());
            if (done)
                done(std::move(result));
        });
}

void AppEnvironment::quarantineDuplicateFiles(std::vector<SorrelCore::ScanItem> items,
                                              QuarantineDone done)
{
    quarantineDuplicateLike(std::move(items), m_duplicateFileSearch, std::move(done));
}

void AppEnvironment::quarantineDuplicatePhotos(std::vector<SorrelCore::ScanItem> items,
                                               QuarantineDone done)
{
    quarantineDuplicateLike(std::move(items), m_duplicatePhotoSearch, std::move(done));
}

void AppEnvironment::quarantineAppLeftovers(std::vector<SorrelCore::ScanItem> items,
                                            QuarantineDone done)
{
    // The groups are read again when the move has finished, so pruning starts from the leftovers
    // known at that moment.
    quarantineThenPrune(
        std::move(items),
        [this](const SorrelCore::QuarantineResult &,
               const std::set<SorrelCore::Uuid> &quarantined) {
            m_appLeftoverSearch.setResult(pruneLeftoverGroups(appLeftoverGroups(), quarantined));
        },
        std::move(done));
}

void AppEnvironment::uninstallApp(SorrelCore::InstalledApp app, QuarantineDone done)
{
    quarantineThenPrune(
        {uninstallItem(app, now())},
        [this, appPath = app.appPath](const SorrelCore::QuarantineResult &result,
                                      const std::set<SorrelCore::Uuid> &) {
            // The app is found by its path, since the quarantined item is a separate object built
            // from it. On a failure the app stays in the inventory.
            if (result.failed.empty())
                m_appInventory.setResult(withoutApplicationAt(installedApps(), appPath));
        },
        std::move(done));
}

void AppEnvironment::quarantineMalwareFindings(std::vector<SorrelCore::MalwareFinding> findings,
                                               QuarantineDone done)
{
    std::vector<SorrelCore::ScanItem> items;
    // Findings and the scan items built from them are identified separately, so each pair records
    // which item stands for which finding. Quarantine reports in item ids, and the malware list
    // needs finding ids.
    std::vector<std::pair<SorrelCore::Uuid, SorrelCore::Uuid>> itemOfFinding;
    for (const SorrelCore::MalwareFinding &finding : findings) {
        items.push_back(malwareItem(finding));
        itemOfFinding.emplace_back(finding.id, items.back().id);
    }
    quarantineThenPrune(
        std::move(items),
        [this, itemOfFinding = std::move(itemOfFinding)](
            const SorrelCore::QuarantineResult &, const std::set<SorrelCore::Uuid> &quarantined) {
            std::set<SorrelCore::Uuid> removed;
            // Translates back to finding ids: with pairs (F1, I1) and (F2, I2) and only I2
            // quarantined, removed holds F2 and the finding F1 stays listed.
            for (const auto &[findingID, itemID] : itemOfFinding) {
                if (quarantined.contains(itemID))
                    removed.insert(findingID);
            }
            m_malwareScan.updateResult([&removed](MalwareFindings &remaining) {
                std::erase_if(remaining, [&](const SorrelCore::MalwareFinding &finding) {
                    return removed.contains(finding.id);
                });
            });
        },
        std::move(done));
}

void AppEnvironment::reloadQuarantineItems(std::function<void()> done)
{
    // This read alone runs on the database thread; the others follow a file step on a worker. All
    // of them go through the same m_quarantineReads object.
    runOnDatabaseThread<NumberedQuarantineListing>(
        [store = quarantineStore(), described = m_deps.describedQuarantineItems,
         reads = m_quarantineReads] {
            return readNumberedQuarantineListing(*reads, store, described);
        },
        [this, done = std::move(done)](Outcome<NumberedQuarantineListing> outcome) {
            // A failed read shows an empty list. done is called in both cases and learns nothing
            // of the failure.
            if (outcome.value)
                showQuarantineListing(std::move(*outcome.value));
            else
                setQuarantineItems({});
            if (done)
                done();
        });
}

void AppEnvironment::restoreQuarantineItem(SorrelCore::QuarantineItem item, ErrorDone done)
{
    runQuarantineItemStep([engine = quarantineEngine(), item] { engine->restore(item); },
                          std::move(done));
}

void AppEnvironment::deleteQuarantineItemPermanently(SorrelCore::QuarantineItem item,
                                                     ErrorDone done)
{
    runQuarantineItemStep([engine = quarantineEngine(), item] { engine->permanentlyDelete(item); },
                          std::move(done));
}

// The step runs on a worker, so it must carry what it needs by value and not touch members.
// Restore and delete capture just the engine and the item.
void AppEnvironment::runQuarantineItemStep(std::function<void()> step, ErrorDone done)
{
    runOnWorker<ItemStep>(
        WorkerRegistry::WorkKind::fileMoving, {},
        [step = std::move(step), store = quarantineStore(),
         described = m_deps.describedQuarantineItems, reads = m_quarantineReads](std::stop_token) {
            ItemStep result;
            try {
                // If the step throws, the listing is not read at all and only the reason goes
                // back.
                step();
            } catch (...) {
                result.error = failureReason(std::current_exception());
                return result;
            }
            result.listing = readNumberedQuarantineListing(*reads, store, described);
            return result;
        },
        [this, done = std::move(done)](Outcome<ItemStep> outcome) {
            ItemStep result = outcome.value ? std::move(*outcome.value) : ItemStep{};
            // After a failed step the list on show stays as it was; showing the default listing
            // would replace it with one that was never read.
            if (!result.error)
                showQuarantineListing(std::move(result.listing));
            if (done)
                done(std::move(result.error));
        });
}

} // namespace SorrelApp
