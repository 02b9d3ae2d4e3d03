#include "core/DistinctItems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace SorrelCore;

namespace SorrelCore {

void PrintTo(const DistinctTotal &total, std::ostream *out)
{
    *out << total.count << " items, " << total.bytes << " bytes";
}

} // namespace SorrelCore

namespace {

struct Given
{
    std::string path;
    std::int64_t sizeBytes;
};

std::vector<ScanItem> itemsOf(const std::vector<Given> &given)
{
    std::vector<ScanItem> items;
    for (const Given &g : given) {
        ScanItem item{};
        item.path = g.path;
        item.sizeBytes = g.sizeBytes;
        items.push_back(item);
    }
    return items;
}

} // namespace

TEST(DistinctItems, CountsAnItemOnceWhenAnotherHoldsItOrCameFirstWithItsPath)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    struct Case
    {
        const char *name;
        std::vector<Given> items;
        std::vector<std::size_t> counted;
        std::int64_t bytes;
    };
    const Case cases[] = {
        {"no items", {}, {}, 0},
        {"one item", {{"/h/Library/Caches/Foo", 10}}, {0}, 10},
        {"equal paths: the first counts",
         {{"/h/Downloads/disk.iso", 150}, {"/h/Downloads/disk.iso", 149}},
         {0},
         150},
        {"one inside another",
         {{"/h/Library/Caches/Homebrew", 100}, {"/h/Library/Caches/Homebrew/downloads/x", 40}},
         {0},
         100},
        {"the inner one given first",
         {{"/h/Library/Caches/Google/AndroidStudio", 40}, {"/h/Library/Caches/Google", 100}},
         {1},
         100},
        {"siblings sharing a beginning",
         {{"/h/Library/Caches/Foo", 5}, {"/h/Library/Caches/Foobar", 7}},
         {0, 1},
         12},
        {"a sibling that sorts between a folder and its contents as plain text",
         {{"/h/Caches/Foo bar", 1},
          {"/h/Caches/Foo/x", 2},
          {"/h/Caches/Foo", 4},
          {"/h/Caches/Foo-x", 8},
          {"/h/Caches/Foo.x", 16}},
         {0, 2, 3, 4},
         29},
        {"a chain given innermost first",
         {{"/h/a/b/c", 1}, {"/h/a/b", 2}, {"/h/a", 4}, {"/h/ab", 8}},
         {2, 3},
         12},
        {"a folder listed after the files in it, between others",
         {{"/h/z", 1}, {"/h/b/1", 2}, {"/h/b/2", 4}, {"/h/b/3", 8}, {"/h/a", 16}, {"/h/b", 32}},
         {0, 4, 5},
         49},
        {"a trailing separator is the same folder",
         {{"/h/Downloads", 9}, {"/h/Downloads/", 9}, {"/h/Downloads/x", 1}},
         {0},
         9},
        {"the root holds every path", {{"/h/a", 1}, {"/", 50}, {"/b", 2}}, {1}, 50},
        {"the root twice", {{"/", 3}, {"/", 4}}, {0}, 3},
        {"an empty path holds nothing but itself", {{"", 1}, {"/h/a", 2}, {"", 4}}, {0, 1}, 3},
        {"bytes above 0x7f", {{"/h/\xc3\xa9t\xc3\xa9", 1}, {"/h/ete", 2}}, {0, 1}, 3},
        {"a sum past the 64-bit range is held",
         {{"/h/a", largest}, {"/h/b", 1}, {"/h/a/c", 5}},
         {0, 1},
         largest},
    };
    for (const Case &c : cases) {
        const std::vector<ScanItem> items = itemsOf(c.items);
        EXPECT_EQ(countedItemPositions(items), c.counted) << c.name;
        EXPECT_EQ(
            distinctTotal(items),
            (DistinctTotal{.count = static_cast<std::int64_t>(c.counted.size()), .bytes = c.bytes}))
            << c.name;
    }
}

TEST(DistinctItems, AgreesWithComparingEveryPairOnAShuffledTree)
{
    // A tree whose names share beginnings ("a", "a b", "ab", "a.b") three levels deep, each path
    // listed once or twice, in a shuffled order.
    const std::vector<std::string> names{"a", "a b", "ab", "a.b", "b"};
    std::vector<std::string> paths;
    for (const auto &first : names) {
        paths.push_back("/h/" + first);
        for (const auto &second : names) {
            paths.push_back("/h/" + first + "/" + second);
            for (const auto &third : names)
                paths.push_back("/h/" + first + "/" + second + "/" + third);
        }
    }
    std::mt19937 random(7);
    std::vector<Given> given;
    for (const auto &path : paths) {
        const int copies = static_cast<int>(random() % 3); // 0, 1 or 2 times
        for (int i = 0; i < copies; ++i)
            given.push_back({path, static_cast<std::int64_t>(random() % 1000)});
    }
    std::shuffle(given.begin(), given.end(), random);
    const std::vector<ScanItem> items = itemsOf(given);

    const auto inside = [](const std::string &outer, const std::string &inner) {
        return inner.size() > outer.size() && inner.starts_with(outer) &&
               inner[outer.size()] == '/';
    };
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < given.size(); ++i) {
        bool counted = true;
        for (std::size_t j = 0; j < given.size() && counted; ++j) {
            if (inside(given[j].path, given[i].path) || (j < i && given[j].path == given[i].path))
                counted = false;
        }
        if (counted)
            expected.push_back(i);
    }
    ASSERT_GT(expected.size(), 1u);
    ASSERT_LT(expected.size(), given.size());
    EXPECT_EQ(countedItemPositions(items), expected);
}
