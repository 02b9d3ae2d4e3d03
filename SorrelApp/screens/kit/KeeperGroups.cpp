/*
 * Orders scan items by size and words the texts shown for groups of copies, each function working
 * from its arguments alone.
 */
#include "SorrelApp/screens/kit/KeeperGroups.h"

#include "SorrelApp/screens/kit/ScreenText.h"

#include <algorithm>

namespace SorrelApp {

std::vector<SorrelCore::ScanItem> largestFirst(std::vector<SorrelCore::ScanItem> items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const SorrelCore::ScanItem &a, const SorrelCore::ScanItem &b) {
                         // Strictly greater, as a sort's comparison must be: sizes 5, 9, 5 become
                         // 9, 5, 5, the fives in their first order.
                         return a.sizeBytes > b.sizeBytes;
                     });
    return items;
}

QString groupsCountLine(std::int64_t groupCount, std::int64_t bytes)
{
    return countText(groupCount) + QStringLiteral(" groups — ") + byteText(bytes) +
           QStringLiteral(" total");
}

QString keepCopyMessage(std::int64_t bytes)
{
    return QStringLiteral("The item marked KEEP in each group is never selected — at least one "
                          "copy always remains. ") +
           byteText(bytes) + QStringLiteral(" will be freed.");
}

} // namespace SorrelApp
