#pragma once

#include "core/AppLeftoverGroup.h"
#include "core/DuplicateGroup.h"
#include "core/InstalledApp.h"
#include "core/MalwareFinding.h"
#include "core/PhotoSimilarityGroup.h"
#include "core/QuarantineResult.h"
#include "core/ScanItem.h"
#include "core/ScanRun.h"
#include "core/Timestamp.h"
#include "core/Uuid.h"

#include <set>
#include <string>
#include <vector>

// The pure rules of the quarantine routes: which items moved, which copies of a duplicate group
// may go, and how each result list is rebuilt afterwards. No I/O, any thread.
namespace SorrelApp::QuarantineSelection {

// The reason of every item when the quarantine engine fails as a whole.
inline constexpr const char *unexpectedFailureReason = "Quarantine failed unexpectedly.";
// The reason of the copy that a duplicate group keeps when every copy was selected.
inline constexpr const char *lastCopyReason =
    "Cannot quarantine the last remaining copy in a duplicate group.";

// The ids of the items.
std::set<SorrelCore::Uuid> itemIDs(const std::vector<SorrelCore::ScanItem> &items);

// The ids of the items handed to a quarantine call, less the ids of the failed items.
std::set<SorrelCore::Uuid>
quarantinedItemIDs(const std::vector<SorrelCore::ScanItem> &items,
                   const std::vector<SorrelCore::QuarantineFailure> &failed);
std::set<SorrelCore::Uuid>
quarantinedItemIDs(std::set<SorrelCore::Uuid> offered,
                   const std::vector<SorrelCore::QuarantineFailure> &failed);

// The result of an engine that failed as a whole: every item failed, in order.
SorrelCore::QuarantineResult unexpectedFailure(const std::vector<SorrelCore::ScanItem> &items);

// The selected items split into those allowed to go and those refused.
struct DuplicateSelection
{
    std::vector<SorrelCore::ScanItem> allowed;
    std::vector<SorrelCore::QuarantineFailure> refused;

    friend bool operator==(const DuplicateSelection &, const DuplicateSelection &) = default;
};

// In every group whose items are all selected, the recommended copy is refused with
// lastCopyReason; every other selected item is allowed. Both lists keep the selection's order.
DuplicateSelection
quarantineDuplicateSelection(const std::vector<SorrelCore::ScanItem> &selected,
                             const std::vector<const SorrelCore::DuplicateLikeGroup *> &groups);

template <typename Group>
DuplicateSelection quarantineDuplicateSelection(const std::vector<SorrelCore::ScanItem> &selected,
                                                const std::vector<Group> &groups)
{
    std::vector<const SorrelCore::DuplicateLikeGroup *> views;
    views.reserve(groups.size());
    for (const Group &group : groups)
        views.push_back(&group);
    return quarantineDuplicateSelection(selected, views);
}

// The groups after a quarantine, in order: each keeps its items that were not quarantined; a
// group left with fewer than two is dropped; every other group gets a new id, keeps its kind,
// and keeps its recommended copy unless that went, else recommends its first remaining item.
std::vector<SorrelCore::DuplicateGroup>
rebuildGroups(const std::vector<SorrelCore::DuplicateGroup> &groups,
              const std::set<SorrelCore::Uuid> &quarantined);
std::vector<SorrelCore::PhotoSimilarityGroup>
rebuildGroups(const std::vector<SorrelCore::PhotoSimilarityGroup> &groups,
              const std::set<SorrelCore::Uuid> &quarantined);

// Removes the quarantined items, keeping the order of the rest.
void pruneItems(std::vector<SorrelCore::ScanItem> &items,
                const std::set<SorrelCore::Uuid> &quarantined);

// The leftover groups with their quarantined items removed; a group left empty is dropped, the
// others keep every other field.
std::vector<SorrelCore::AppLeftoverGroup>
pruneLeftoverGroups(std::vector<SorrelCore::AppLeftoverGroup> groups,
                    const std::set<SorrelCore::Uuid> &quarantined);

// The item that moves an application's bundle into the quarantine.
SorrelCore::ScanItem uninstallItem(const SorrelCore::InstalledApp &app, SorrelCore::Timestamp now);

// The item that moves a malware finding's file into the quarantine.
SorrelCore::ScanItem malwareItem(const SorrelCore::MalwareFinding &finding);

// The installed applications less the ones at `appPath` (another copy of the same bundle id
// elsewhere stays).
std::vector<SorrelCore::InstalledApp>
withoutApplicationAt(std::vector<SorrelCore::InstalledApp> apps,
                     const std::filesystem::path &appPath);

} // namespace SorrelApp::QuarantineSelection
