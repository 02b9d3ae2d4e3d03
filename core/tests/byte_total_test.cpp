#include "core/ByteTotal.h"

#include "core/QuarantineItem.h"
#include "core/ScanItem.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace SorrelCore;

namespace {

constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();

} // namespace

TEST(ByteTotal, AddsAndHoldsAtTheLimitsInsteadOfWrapping)
{
    struct Case
    {
        const char *name;
        std::vector<std::int64_t> sizes;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"nothing", {}, 0},
        {"10, 0 and 5", {10, 0, 5}, 15},
        {"one past the largest", {largest, 1}, largest},
        {"two halves past the largest", {largest / 2 + 1, largest / 2 + 1}, largest},
        {"held, then less", {largest, 1, -5}, largest - 5},
        {"one below the smallest", {smallest, -1}, smallest},
    };
    for (const Case &c : cases) {
        std::vector<ScanItem> items;
        std::vector<QuarantineItem> quarantined;
        for (const std::int64_t size : c.sizes) {
            ScanItem item{};
            item.sizeBytes = size;
            items.push_back(item);
            QuarantineItem record{};
            record.sizeBytes = size;
            quarantined.push_back(record);
        }
        EXPECT_EQ(totalBytes(c.sizes, [](std::int64_t size) { return size; }), c.expected)
            << c.name;
        EXPECT_EQ(totalBytes(items), c.expected) << c.name;
        EXPECT_EQ(totalBytes(quarantined), c.expected) << c.name;
    }
    EXPECT_EQ(addBytes(largest, 1), largest);
    EXPECT_EQ(addBytes(smallest, -1), smallest);
    EXPECT_EQ(addBytes(40, 2), 42);
}
