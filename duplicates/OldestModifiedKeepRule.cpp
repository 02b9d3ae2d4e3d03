#include "duplicates/OldestModifiedKeepRule.h"

namespace SorrelDuplicates {

SorrelCore::Uuid oldestModifiedKeepRule(const std::vector<SorrelCore::ScanItem> &items)
{
    if (items.empty())
        return {};
    const SorrelCore::ScanItem *choice = &items.front();
    for (const auto &item : items) {
        // An absent time never replaces the choice, and never holds it against a present one.
        if (item.lastModifiedAt &&
            (!choice->lastModifiedAt || *item.lastModifiedAt < *choice->lastModifiedAt))
            choice = &item;
    }
    return choice->id;
}

} // namespace SorrelDuplicates
