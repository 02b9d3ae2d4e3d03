/*
 * Works out, by item id, what a selection may move and what the result lists look like once items
 * are gone. Before a move, quarantineDuplicateSelection holds back the recommended copy of a fully
 * selected group. After it, quarantinedItemIDs gives the set of ids that the rebuilding and
 * pruning functions take. Nothing here changes shared state: functions work on copies or on the
 * list the caller passes in.
 */
#include "SorrelApp/state/QuarantineSelection.h"

#include <algorithm>

namespace SorrelApp::QuarantineSelection {

namespace {

// Shared by both rebuildGroups overloads. `make` builds the concrete group, because each type
// reads its kind through a different accessor.
template <typename Group, typename Make>
std::vector<Group> rebuild(const std::vector<Group> &groups,
                           const std::set<SorrelCore::Uuid> &quarantined, Make make)
{
    std::vector<Group> rebuilt;
    for (const Group &group : groups) {
        std::vector<SorrelCore::ScanItem> remaining = group.items();
        pruneItems(remaining, quarantined);
        if (remaining.size() < 2)
            continue;
        // Chosen before `remaining` is moved from below; front() exists because at least two items
        // are left. With items A, B, C and A recommended, losing A makes B the keeper, while
        // losing C leaves A in place.
        const SorrelCore::Uuid keeper = quarantined.contains(group.recommendedKeepID())
                                            ? remaining.front().id
                                            : group.recommendedKeepID();
        rebuilt.push_back(make(group, std::move(remaining), keeper));
    }
    return rebuilt;
}

} // namespace

std::set<SorrelCore::Uuid> itemIDs(const std::vector<SorrelCore::ScanItem> &items)
{
    std::set<SorrelCore::Uuid> ids;
    for (const SorrelCore::ScanItem &item : items)
        ids.insert(item.id);
    return ids;
}

std::set<SorrelCore::Uuid>
quarantinedItemIDs(const std::vector<SorrelCore::ScanItem> &items,
                   const std::vector<SorrelCore::QuarantineFailure> &failed)
{
    return quarantinedItemIDs(itemIDs(items), failed);
}

std::set<SorrelCore::Uuid>
quarantinedItemIDs(std::set<SorrelCore::Uuid> offered,
                   const std::vector<SorrelCore::QuarantineFailure> &failed)
{
    // `offered` is this function's own copy, so the caller's set is untouched. A failed id that
    // was not offered erases nothing.
    for (const SorrelCore::QuarantineFailure &failure : failed)
        offered.erase(failure.item.id);
    return offered;
}

SorrelCore::QuarantineResult unexpectedFailure(const std::vector<SorrelCore::ScanItem> &items)
{
    SorrelCore::QuarantineResult result;
    result.failed.reserve(items.size());
    for (const SorrelCore::ScanItem &item : items)
        result.failed.push_back({.item = item, .reason = unexpectedFailureReason});
    return result;
}

// Keepers are collected over all the groups before any item is judged, so an item that is in
// several groups is refused if just one fully selected group recommends it.
DuplicateSelection
quarantineDuplicateSelection(const std::vector<SorrelCore::ScanItem> &selected,
                             const std::vector<const SorrelCore::DuplicateLikeGroup *> &groups)
{
    const std::set<SorrelCore::Uuid> selectedIDs = itemIDs(selected);
    std::set<SorrelCore::Uuid> keepers;
    for (const SorrelCore::DuplicateLikeGroup *group : groups) {
        // For a group of A, B and C that recommends A, selecting all three refuses A and allows B
        // and C. Selecting only A and B allows both, since C stays behind.
        const bool wholeGroup = std::all_of(
            group->items().begin(), group->items().end(),
            [&](const SorrelCore::ScanItem &item) { return selectedIDs.contains(item.id); });
        if (wholeGroup)
            keepers.insert(group->recommendedKeepID());
    }
    DuplicateSelection selection;
    for (const SorrelCore::ScanItem &item : selected) {
        if (keepers.contains(item.id))
            selection.refused.push_back({.item = item, .reason = lastCopyReason});
        else
            selection.allowed.push_back(item);
    }
    return selection;
}

std::vector<SorrelCore::DuplicateGroup>
rebuildGroups(const std::vector<SorrelCore::DuplicateGroup> &groups,
              const std::set<SorrelCore::Uuid> &quarantined)
{
    return rebuild(groups, quarantined,
                   [](const SorrelCore::DuplicateGroup &group,
                      std::vector<SorrelCore::ScanItem> items, SorrelCore::Uuid keeper) {
                       return SorrelCore::DuplicateGroup(SorrelCore::Uuid::generate(),
                                                         std::move(items), group.matchMethod(),
                                                         keeper);
                   });
}

std::vector<SorrelCore::PhotoSimilarityGroup>
rebuildGroups(const std::vector<SorrelCore::PhotoSimilarityGroup> &groups,
              const std::set<SorrelCore::Uuid> &quarantined)
{
    return rebuild(groups, quarantined,
                   [](const SorrelCore::PhotoSimilarityGroup &group,
                      std::vector<SorrelCore::ScanItem> items, SorrelCore::Uuid keeper) {
                       return SorrelCore::PhotoSimilarityGroup(SorrelCore::Uuid::generate(),
                                                               std::move(items), group.matchType(),
                                                               keeper);
                   });
}

void pruneItems(std::vector<SorrelCore::ScanItem> &items,
                const std::set<SorrelCore::Uuid> &quarantined)
{
    std::erase_if(items,
                  [&](const SorrelCore::ScanItem &item) { return quarantined.contains(item.id); });
}

std::vector<SorrelCore::AppLeftoverGroup>
pruneLeftoverGroups(std::vector<SorrelCore::AppLeftoverGroup> groups,
                    const std::set<SorrelCore::Uuid> &quarantined)
{
    for (SorrelCore::AppLeftoverGroup &group : groups)
        pruneItems(group.items, quarantined);
    // Runs after the pruning, so it sees what is left; a group that came in empty is dropped as
    // well.
    std::erase_if(groups,
                  [](const SorrelCore::AppLeftoverGroup &group) { return group.items.empty(); });
    return groups;
}

SorrelCore::ScanItem uninstallItem(const SorrelCore::InstalledApp &app, SorrelCore::Timestamp now)
{
    // Each call generates a new id, so the caller must keep this item to match it with the ids in
    // the quarantine's result. An application whose size is not known counts as 0 bytes.
    return {.id = SorrelCore::Uuid::generate(),
            .path = app.appPath,
            .displayName = app.displayName,
            .sizeBytes = app.sizeBytes.value_or(0),
            .categoryID = "uninstaller",
            .riskLevel = SorrelCore::CleanupRiskLevel::advanced,
            .reason = "Uninstalled via App Uninstaller",
            .discoveredAt = now};
}

SorrelCore::ScanItem malwareItem(const SorrelCore::MalwareFinding &finding)
{
    // The last component, also of a folder path written with a trailing "/".
    std::filesystem::path name = finding.location.filename();
    // For "/a/b/" filename() is empty, but parent_path() is "/a/b", whose filename is "b". For the
    // root "/" both are empty, and so is the display name.
    if (name.empty())
        name = finding.location.parent_path().filename();
    // The size is a fixed 0, not a measured value, so totals over such items do not show the space
    // they take.
    return {.id = SorrelCore::Uuid::generate(),
            .path = finding.location,
            .displayName = name.string(),
            .sizeBytes = 0,
            .categoryID = "malware-scan",
            .riskLevel = SorrelCore::CleanupRiskLevel::advanced,
            .reason = finding.title,
            .discoveredAt = finding.discoveredAt};
}

std::vector<SorrelCore::InstalledApp>
withoutApplicationAt(std::vector<SorrelCore::InstalledApp> apps,
                     const std::filesystem::path &appPath)
{
    // Paths are compared as written, without asking the file system: a symbolic link to the same
    // bundle, or the same path with a trailing "/", does not match.
    std::erase_if(apps,
                  [&](const SorrelCore::InstalledApp &app) { return app.appPath == appPath; });
    return apps;
}

} // namespace SorrelApp::QuarantineSelection
