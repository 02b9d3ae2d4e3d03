#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace SorrelCore {

// The ids of the six cleanup scan categories, in the order a Smart Scan runs them.
inline constexpr std::array<std::string_view, 6> cleanupCategoryIDs{
    "system-junk", "trash-bin", "downloads", "large-old-files", "developer-junk", "privacy-traces"};

// Whether `text` is exactly one of cleanupCategoryIDs (case-sensitive, no spaces).
constexpr bool isCleanupCategoryID(std::string_view text)
{
    return std::find(cleanupCategoryIDs.begin(), cleanupCategoryIDs.end(), text) !=
           cleanupCategoryIDs.end();
}

} // namespace SorrelCore
