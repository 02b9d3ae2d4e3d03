#pragma once

#include "core/ScanItem.h"
#include "core/Uuid.h"

#include <vector>

namespace SorrelDuplicates {

// The default rule for the copy to keep: the item with the oldest lastModifiedAt, an absent
// time counting as the most distant future; among equal times the one listed first; when no
// item has a time, the first item. Answers the nil UUID for an empty list. Never throws.
SorrelCore::Uuid oldestModifiedKeepRule(const std::vector<SorrelCore::ScanItem> &items);

} // namespace SorrelDuplicates
