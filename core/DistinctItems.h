#pragma once

#include "core/ScanItem.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace SorrelCore {

// The categories of one scan overlap: System Junk takes every entry of the cache folder, where
// Developer Junk and Privacy Traces find some of their caches too, and Downloads and Large & Old
// Files both walk the downloads folder. Each category's own list keeps every item; a total over
// several categories counts each file's bytes once, through these functions.

// The positions of the items that a total over `items` counts, in ascending order: every item
// except one whose path lies inside another item's path, or equals the path of an item before
// it. Paths are compared component by component, as bytes: "/c/Foo" holds "/c/Foo/x" and
// "/c/Foo/" but not "/c/Foobar"; "/" holds every absolute path, and an empty path only itself.
// The input may come in any order: O(n log n) comparisons at most, and about two an item for
// items already in path order (as a category lists a folder); no path is copied. Any thread.
std::vector<std::size_t> countedItemPositions(std::span<const ScanItem> items);

// How many items a total over several categories counts, and their bytes (held at the limits of
// the 64-bit range instead of wrapping, as addBytes).
struct DistinctTotal
{
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    friend bool operator==(const DistinctTotal &, const DistinctTotal &) = default;
};
DistinctTotal distinctTotal(std::span<const ScanItem> items);

} // namespace SorrelCore
