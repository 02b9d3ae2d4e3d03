#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <ranges>

namespace SorrelCore {

// `sum` plus `bytes`, held at the largest (or smallest) 64-bit count instead of overflowing, so
// that a total shown to the user is never a wrapped-around number.
inline std::int64_t addBytes(std::int64_t sum, std::int64_t bytes)
{
    std::int64_t result = 0;
    if (__builtin_add_overflow(sum, bytes, &result)) {
        return bytes > 0 ? std::numeric_limits<std::int64_t>::max()
                         : std::numeric_limits<std::int64_t>::min();
    }
    return result;
}

// The byte counts that `bytesOf` gives for the elements of `range`, added up in order with
// addBytes.
template <std::ranges::input_range Range, typename BytesOf>
std::int64_t totalBytes(Range &&range, BytesOf bytesOf)
{
    std::int64_t total = 0;
    for (auto &&element : range)
        total = addBytes(total, std::invoke(bytesOf, element));
    return total;
}

// The same over each element's sizeBytes (scan items, quarantine items, archive candidates).
template <std::ranges::input_range Range>
std::int64_t totalBytes(Range &&range)
{
    return totalBytes(std::forward<Range>(range),
                      [](const auto &element) -> std::int64_t { return element.sizeBytes; });
}

} // namespace SorrelCore
