#pragma once

#include "core/ScanItem.h"
#include "core/Uuid.h"

#include <cstdint>
#include <set>
#include <vector>

#include <QString>

namespace SorrelApp {

// What the screens of groups with a copy to keep (duplicate files, duplicate photos) derive
// from their groups. `Group` has id(), items() and recommendedKeepID(). Pure, any thread.

// Every item of every group, groups in order, items in stored order, the kept copies included.
template <typename Group>
std::vector<SorrelCore::ScanItem> itemsOfGroups(const std::vector<Group> &groups)
{
    std::vector<SorrelCore::ScanItem> items;
    for (const Group &group : groups)
        items.insert(items.end(), group.items().begin(), group.items().end());
    return items;
}

// Those items whose ids are in `selected`, in the same order; other ids are ignored.
template <typename Group>
std::vector<SorrelCore::ScanItem> selectedItemsOfGroups(const std::vector<Group> &groups,
                                                        const std::set<SorrelCore::Uuid> &selected)
{
    std::vector<SorrelCore::ScanItem> items;
    for (const Group &group : groups) {
        for (const SorrelCore::ScanItem &item : group.items()) {
            if (selected.contains(item.id))
                items.push_back(item);
        }
    }
    return items;
}

// The ids of every item but each group's kept copy: the ticks a screen starts with.
template <typename Group>
std::set<SorrelCore::Uuid> seedAllButKeepers(const std::vector<Group> &groups)
{
    std::set<SorrelCore::Uuid> ids;
    for (const Group &group : groups) {
        for (const SorrelCore::ScanItem &item : group.items()) {
            if (item.id != group.recommendedKeepID())
                ids.insert(item.id);
        }
    }
    return ids;
}

// The group ids in order: the ticks are seeded again whenever this list changes.
template <typename Group>
std::vector<SorrelCore::Uuid> idsOfGroups(const std::vector<Group> &groups)
{
    std::vector<SorrelCore::Uuid> ids;
    ids.reserve(groups.size());
    for (const Group &group : groups)
        ids.push_back(group.id());
    return ids;
}

// A copy of the items, largest first; items of equal size keep their order.
std::vector<SorrelCore::ScanItem> largestFirst(std::vector<SorrelCore::ScanItem> items);

// "<n> groups — <bytes> total": the count line of the groups (the word stays "groups" for 1).
QString groupsCountLine(std::int64_t groupCount, std::int64_t bytes);

// "The item marked KEEP in each group is never selected — at least one copy always remains.
// <bytes> will be freed.": the message of the confirmation that moves ticked copies.
QString keepCopyMessage(std::int64_t bytes);

} // namespace SorrelApp
