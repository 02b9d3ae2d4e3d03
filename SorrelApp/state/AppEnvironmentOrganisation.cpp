/*
 * Plans, applies and undoes the sorting of files, archives old items, and loads the storage
 * breakdown of a folder. Planning, the candidate search and the breakdown are long operations that
 * accept a stop request, while steps that move files run on a worker with an empty stop token.
 * Applying needs a plan made earlier, and uses it up. Archiving is a chain: make the zip, check it
 * on disk, quarantine the original, reload the entries, then drop the candidate. Completion
 * callbacks update the shared state first and call done last.
 */
#include "SorrelApp/state/AppEnvironment.h"

#include "SorrelApp/cleanup/FailureReason.h"
#include "platform/FileFacts.h"

namespace SorrelApp {

void AppEnvironment::planOrganisation(std::filesystem::path location,
                                      SorrelCore::OrganisationRuleKind ruleKind,
                                      std::function<void()> done, std::stop_token caller)
{
    runLongOperation<Plan>(
        m_organisationPlanning,
        [engine = fileOrganiserEngine(), location = std::move(location), ruleKind](
            const SorrelCore::OperationProgressCallback &progress, std::stop_token stop) -> Plan {
            return engine->plan(location, ruleKind, progress, stop);
        },
        OnFailure::clear, std::move(done), std::move(caller));
}

void AppEnvironment::applyOrganisationPlan(OrganisationDone done)
{
    if (!organisationPlan()) {
        // Without a plan, done is called at once, before this method returns, and no run is begun.
        if (done)
            done(std::nullopt);
        return;
    }
    // The worker gets its own copy, so planning again meanwhile cannot change the plan being
    // applied.
    SorrelCore::OrganisationPlan plan = *organisationPlan();
    const LongOperationRun run = m_organising.begin(now());
    // A move cut in the middle would lose its undo record: no stop request reaches it.
    runOnWorker<SorrelCore::OrganisationResult>(
        WorkerRegistry::WorkKind::fileMoving, {},
        [engine = fileOrganiserEngine(), plan = std::move(plan)](std::stop_token) {
            return engine->apply(plan);
        },
        [this, run, done = std::move(done)](Outcome<SorrelCore::OrganisationResult> outcome) {
            // The plan is dropped after a failure too, since some files may already have left the
            // paths it names. A new plan is needed before the next apply.
            m_organisationPlanning.setResult(std::nullopt);
            m_organising.end(run);
            if (done)
                done(std::move(outcome.value));
        });
}

void AppEnvironment::undoOrganisation(SorrelCore::OrganisationResult result, OrganisationDone done)
{
    // Undo shares m_organising with apply, so both show up as the same operation being busy. The
    // stored plan is left alone here.
    const LongOperationRun run = m_organising.begin(now());
    runOnWorker<SorrelCore::OrganisationResult>(
        WorkerRegistry::WorkKind::fileMoving, {},
        [engine = fileOrganiserEngine(), result = std::move(result)](std::stop_token) {
            return engine->undo(result);
        },
        [this, run, done = std::move(done)](Outcome<SorrelCore::OrganisationResult> outcome) {
            m_organising.end(run);
            if (done)
                done(std::move(outcome.value));
        });
}

void AppEnvironment::findArchiveCandidates(int olderThanDays, std::function<void()> done,
                                           std::stop_token caller)
{
    // The search covers the same Downloads, Documents and Desktop folders as the duplicate file
    // search, and the age limit is counted in days.
    runLongOperation<ArchiveCandidates>(
        m_archiveCandidateSearch,
        [engine = archiveEngine(), roots = defaultUserFolders(), olderThanDays](
            const SorrelCore::OperationProgressCallback &progress, std::stop_token stop) {
            return engine->candidates(roots, olderThanDays, progress, stop);
        },
        OnFailure::clear, std::move(done), std::move(caller));
}

namespace {

// What the archive step hands back: the entry, when its zip exists afterwards.
struct ArchiveOutcome
{
    std::optional<SorrelCore::ArchiveEntry> entry;
};

// The original of an archived item, as the quarantine step receives it.
SorrelCore::ScanItem archivedOriginal(const SorrelCore::ArchiveCandidate &candidate,
                                      const SorrelCore::ArchiveEntry &entry,
                                      SorrelCore::Timestamp now)
{
    // The item gets a fresh id, so it cannot be matched to the candidate by id later. The reason
    // names only the file, not its folder: an archive path ending in zips/report.zip gives
    // "Archived to report.zip".
    return {.id = SorrelCore::Uuid::generate(),
            .path = candidate.path,
            .displayName = candidate.displayName,
            .sizeBytes = candidate.sizeBytes,
            .categoryID = "smart-archive",
            .riskLevel = SorrelCore::CleanupRiskLevel::advanced,
            .reason = "Archived to " + entry.archivePath.filename().string(),
            .discoveredAt = now,
            .relatedBundleID = std::nullopt,
            .lastModifiedAt = std::nullopt,
            .lastOpenedAt = std::nullopt};
}

} // namespace

void AppEnvironment::archiveCandidate(SorrelCore::ArchiveCandidate candidate, ArchiveDone done)
{
    const LongOperationRun run = m_archiving.begin(now());
    setLastArchiveFailureReason(std::nullopt);
    // The candidate is copied into both lambdas: the worker archives it, and the completion needs
    // it again to quarantine the original and to find it in the candidate list.
    runOnWorker<ArchiveOutcome>(
        WorkerRegistry::WorkKind::fileMoving, {},
        [engine = archiveEngine(), candidate](std::stop_token) {
            SorrelCore::ArchiveEntry entry = engine->archive(candidate);
            // An archive reported as made but not on disk must never lead to the original
            // being moved away.
            const auto facts = SorrelPlatform::fileFacts(entry.archivePath);
            // An empty outcome also covers a path that exists but is not a regular file, such as a
            // folder.
            if (!facts || !facts->isRegular())
                return ArchiveOutcome{};
            return ArchiveOutcome{std::move(entry)};
        },
        [this, run, candidate, done = std::move(done)](Outcome<ArchiveOutcome> outcome) mutable {
            // Either the engine threw and there is no value, or the zip was not found on disk and
            // the entry is empty. Both end the run here, with the original still in place.
            if (!outcome.value || !outcome.value->entry) {
                m_archiving.end(run);
                if (done)
                    done(std::nullopt);
                return;
            }
            SorrelCore::ArchiveEntry entry = std::move(*outcome.value->entry);
            // The original goes to quarantine rather than being deleted, so it can still be
            // restored. m_archiving keeps running through this step and the reload after it, and
            // is ended in the innermost callback.
            quarantineScanItems(
                {archivedOriginal(candidate, entry, now())},
                [this, run, candidate, entry, done](SorrelCore::QuarantineResult result) {
                    // Only an original that really moved leaves the candidates.
                    const bool moved = result.failed.empty() && !result.quarantined.empty();
                    // The archive entries are reloaded even when the original did not move,
                    // because the zip exists in both cases.
                    loadArchiveEntries([this, run, candidate, entry, done, moved] {
                        if (moved) {
                            // The candidate is erased by id from the result as it stands now, so a
                            // search that finished meanwhile keeps its other candidates.
                            m_archiveCandidateSearch.updateResult(
                                [&candidate](ArchiveCandidates &candidates) {
                                    std::erase_if(candidates, [&](const auto &other) {
                                        return other.id == candidate.id;
                                    });
                                });
                        }
                        m_archiving.end(run);
                        // Receiving an entry means that the zip was made, not that the original
                        // left its place. If quarantine failed, the item is still among the
                        // candidates.
                        if (done)
                            done(entry);
                    });
                });
        });
}

void AppEnvironment::loadArchiveEntries(std::function<void()> done)
{
    using Entries = std::vector<SorrelCore::ArchiveEntry>;
    runOnWorker<Entries>(
        WorkerRegistry::WorkKind::cancellable, {},
        [engine = archiveEngine()](std::stop_token) { return engine->entries(); },
        [this, done = std::move(done)](Outcome<Entries> outcome) {
            // A failed read empties the list instead of leaving old entries on show. done is
            // called either way and is not told about the failure.
            setArchiveEntries(outcome.value ? std::move(*outcome.value) : Entries{});
            if (done)
                done();
        });
}

void AppEnvironment::restoreArchiveEntry(SorrelCore::ArchiveEntry entry, ErrorDone done)
{
    // The bool carries no information; it only gives the worker a value to return. Failure is read
    // from the outcome's error.
    runOnWorker<bool>(
        WorkerRegistry::WorkKind::fileMoving, {},
        [engine = archiveEngine(), entry = std::move(entry)](std::stop_token) {
            engine->restore(entry);
            return true;
        },
        [this, done = std::move(done)](Outcome<bool> outcome) {
            // A failed restore leaves the shown entries as they were and passes on the reason.
            // After a success the entries are reloaded first, so done(std::nullopt) runs when the
            // list is already up to date.
            if (outcome.error) {
                if (done)
                    done(failureReason(outcome.error));
                return;
            }
            loadArchiveEntries([done] {
                if (done)
                    done(std::nullopt);
            });
        });
}

void AppEnvironment::loadStorageBreakdown(std::filesystem::path location,
                                          std::function<void()> done, std::stop_token caller)
{
    // The entries and their folder are written together, so a folder's entries never appear
    // under another folder's path; a failed load shows no entries under its folder.
    runLongOperation<StorageBreakdown>(
        m_storageBreakdownLoad,
        [engine = storageMapEngine(),
         location](const SorrelCore::OperationProgressCallback &progress, std::stop_token stop) {
            StorageBreakdown loaded{.location = location};
            // The exception is caught here so that the result still carries its folder. Let
            // through, it would leave no value to hold the location.
            try {
                // Holding the entries through a shared pointer to const lets copies of the
                // breakdown share one list, which nobody can change through it.
                loaded.entries = std::make_shared<const StorageBreakdown::Entries>(
                    engine->breakdown(location, progress, stop));
            } catch (...) {
                // Stored as an empty list, as any failed load.
            }
            return loaded;
        },
        OnFailure::clear, std::move(done), std::move(caller));
}

} // namespace SorrelApp
