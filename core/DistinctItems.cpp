#include "core/DistinctItems.h"

#include "core/ByteTotal.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace SorrelCore {

namespace {

using Char = std::filesystem::path::value_type;
using PathText = std::basic_string_view<Char>;
constexpr Char separator = std::filesystem::path::preferred_separator;

struct Entry
{
    PathText path;
    std::size_t position;
};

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

} // namespace

std::vector<std::size_t> countedItemPositions(std::span<const ScanItem> items)
{
    std::vector<Entry> entries;
    entries.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        entries.push_back({.path = items[i].path.native(), .position = i});
    // Equal paths stay in the items' order, so the first of them is the one counted.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        const int order = componentCompare(a.path, b.path);
        return order != 0 ? order < 0 : a.position < b.position;
    });

    // In component order whatever lies inside a path comes right after it: each path that the
    // last counted one does not hold starts a new counted one.
    std::vector<bool> counted(items.size(), false);
    const Entry *outer = nullptr;
    for (const Entry &entry : entries) {
        if (outer != nullptr && holds(outer->path, entry.path))
            continue;
        outer = &entry;
        counted[entry.position] = true;
    }
    std::vector<std::size_t> positions;
    positions.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (counted[i])
            positions.push_back(i);
    }
    return positions;
}

DistinctTotal distinctTotal(std::span<const ScanItem> items)
{
    const std::vector<std::size_t> positions = countedItemPositions(items);
    return {.count = static_cast<std::int64_t>(positions.size()),
            .bytes = totalBytes(positions,
                                [&](std::size_t i) -> std::int64_t { return items[i].sizeBytes; })};
}

} // namespace SorrelCore
