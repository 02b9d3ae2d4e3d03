#include "core/DistinctItems.h"

#include "core/ByteTotal.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

namespace SorrelCore {

namespace {

using Char = std::filesystem::path::value_type;
using PathText = std::basic_string_view<Char>;
constexpr Char separator = std::filesystem::path::preferred_separator;

// Where `a` and `b` first differ within their first `length` characters; `length` when they
// do not. The paths of one folder share long beginnings, so those are skipped a word at a time.
std::size_t firstDifference(PathText a, PathText b, std::size_t length)
{
    std::size_t i = 0;
    if constexpr (sizeof(Char) == 1) {
        for (; i + sizeof(std::uint64_t) <= length; i += sizeof(std::uint64_t)) {
            std::uint64_t wordA = 0;
            std::uint64_t wordB = 0;
            std::memcpy(&wordA, a.data() + i, sizeof wordA);
            std::memcpy(&wordB, b.data() + i, sizeof wordB);
            if (wordA != wordB)
                break;
        }
    }
    while (i < length && a[i] == b[i])
        ++i;
    return i;
}

// Component order, negative when `a` comes first, 0 when equal: the separator sorts before
// every other character, so that a folder's path is followed directly by the paths inside it
// ("/c/Foo", "/c/Foo/x", then "/c/Foo bar").
int componentCompare(PathText a, PathText b)
{
    const std::size_t length = std::min(a.size(), b.size());
    const std::size_t i = firstDifference(a, b, length);
    if (i == length)
        return a.size() < b.size() ? -1 : (a.size() == b.size() ? 0 : 1);
    if (a[i] == separator)
        return -1;
    if (b[i] == separator)
        return 1;
    using Unsigned = std::make_unsigned_t<Char>;
    return static_cast<Unsigned>(a[i]) < static_cast<Unsigned>(b[i]) ? -1 : 1;
}

// Whether `inner` equals `outer` or lies inside it.
bool holds(PathText outer, PathText inner)
{
    if (!inner.starts_with(outer))
        return false;
    if (inner.size() == outer.size())
        return true;
    if (outer.empty())
        return false;
    return outer.back() == separator || inner[outer.size()] == separator;
}

// An item's path and position, copied out of the item so that a sort moves 16 bytes and
// reads no item.
struct Entry
{
    const Char *data;
    std::uint32_t size;
    std::uint32_t position;

    PathText path() const { return {data, size}; }
};

// Component order of the paths; equal paths in the items' order, so that the first of them is
// the one counted.
bool before(PathText a, std::size_t positionA, PathText b, std::size_t positionB)
{
    const int order = componentCompare(a, b);
    return order != 0 ? order < 0 : positionA < positionB;
}

// Calls `visit` with the position of each item, in the order above. A category lists a folder's
// entries in order, so a large run is mostly one long stretch already in order (a huge
// downloads folder): that stretch is walked where it lies, and only the other items are sorted
// and merged into it as the walk goes. A run in order costs two comparisons an item and no
// copy; any other, a sort of what lies outside its longest ordered stretch.
template <typename Visit>
void inPathOrder(std::span<const ScanItem> items, Visit visit)
{
    const auto pathOf = [&](std::size_t i) { return PathText(items[i].path.native()); };
    std::size_t longestStart = 0;
    std::size_t longestEnd = 0;
    for (std::size_t start = 0; start < items.size();) {
        std::size_t end = start + 1;
        while (end < items.size() && !before(pathOf(end), end, pathOf(end - 1), end - 1))
            ++end;
        if (end - start > longestEnd - longestStart) {
            longestStart = start;
            longestEnd = end;
        }
        start = end;
    }
    std::vector<Entry> rest;
    rest.reserve(items.size() - (longestEnd - longestStart));
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i < longestStart || i >= longestEnd) {
            const PathText path = pathOf(i);
            rest.push_back({.data = path.data(),
                            .size = static_cast<std::uint32_t>(path.size()),
                            .position = static_cast<std::uint32_t>(i)});
        }
    }
    std::sort(rest.begin(), rest.end(), [](const Entry &a, const Entry &b) {
        return before(a.path(), a.position, b.path(), b.position);
    });

    std::size_t inStretch = longestStart;
    auto fromRest = rest.begin();
    while (inStretch < longestEnd || fromRest != rest.end()) {
        if (fromRest == rest.end() ||
            (inStretch < longestEnd &&
             before(pathOf(inStretch), inStretch, fromRest->path(), fromRest->position)))
            visit(inStretch++);
        else
            visit(std::size_t{fromRest++->position});
    }
}

// Whether a total counts each item, in the items' order.
std::vector<bool> countedFlags(std::span<const ScanItem> items)
{
    // In component order whatever lies inside a path comes right after it: each path that the
    // last counted one does not hold starts a new counted one.
    std::vector<bool> counted(items.size(), false);
    std::optional<PathText> outer;
    inPathOrder(items, [&](std::size_t position) {
        const PathText path = items[position].path.native();
        if (outer && holds(*outer, path))
            return;
        outer = path;
        counted[position] = true;
    });
    return counted;
}

} // namespace

std::vector<std::size_t> countedItemPositions(std::span<const ScanItem> items)
{
    const std::vector<bool> counted = countedFlags(items);
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (counted[i])
            positions.push_back(i);
    }
    return positions;
}

DistinctTotal distinctTotal(std::span<const ScanItem> items)
{
    const std::vector<bool> counted = countedFlags(items);
    DistinctTotal total;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (counted[i]) {
            ++total.count;
            total.bytes = addBytes(total.bytes, items[i].sizeBytes);
        }
    }
    return total;
}

} // namespace SorrelCore
