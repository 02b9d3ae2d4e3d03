#include "core/DuplicateLikeGroup.h"

#include <algorithm>
#include <stdexcept>

namespace SorrelCore {

void DuplicateLikeGroup::requireKeptMember(const std::vector<ScanItem> &items, const Uuid &keepID)
{
    const bool found = std::any_of(items.begin(), items.end(),
                                   [&](const ScanItem &item) { return item.id == keepID; });
    if (!found)
        throw std::invalid_argument("the member to keep (" + keepID.toText() +
                                    ") is not one of the group's " + std::to_string(items.size()) +
                                    " members");
}

} // namespace SorrelCore
