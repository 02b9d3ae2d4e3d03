#include "SorrelApp/screens/TreemapLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace SorrelApp;
using SorrelCore::Uuid;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

Uuid idOf(std::size_t n)
{
    std::array<std::uint8_t, 16> bytes{};
    for (int shift = 0; shift < 4; ++shift)
        bytes[15 - shift] = static_cast<std::uint8_t>(n >> (8 * shift));
    return Uuid(bytes);
}

std::vector<TreemapItem> itemsOf(const std::vector<double> &values)
{
    std::vector<TreemapItem> items;
    for (std::size_t i = 0; i < values.size(); ++i)
        items.push_back({idOf(i), values[i]});
    return items;
}

std::string describe(const TreemapRects &rects)
{
    std::string text;
    for (const auto &[id, rect] : std::map(rects.begin(), rects.end()))
        text += std::to_string(id.bytes()[15]) + ":(" + std::to_string(rect.x) + "," +
                std::to_string(rect.y) + "," + std::to_string(rect.width) + "," +
                std::to_string(rect.height) + ") ";
    return text;
}

} // namespace

TEST(TreemapLayout, PlacesEntriesInRowsAlongTheShorterSide)
{
    const struct
    {
        const char *name;
        std::vector<double> values;
        TreemapRect bounds;
        std::map<int, TreemapRect> expected; // by entry index; others get no rectangle
    } cases[] = {
        {"one entry fills the area", {42}, {0, 0, 300, 200}, {{0, {0, 0, 300, 200}}}},
        {"two equal in a wide area: a column each",
         {7, 7},
         {0, 0, 200, 100},
         {{0, {0, 0, 100, 100}}, {1, {100, 0, 100, 100}}}},
        {"two equal in a tall area: a row each along the top",
         {7, 7},
         {0, 0, 100, 200},
         {{0, {0, 0, 100, 100}}, {1, {0, 100, 100, 100}}}},
        {"four equal in a square: a column first, then rows",
         {1, 1, 1, 1},
         {0, 0, 100, 100},
         {{0, {0, 0, 50, 50}}, {1, {0, 50, 50, 50}}, {2, {50, 0, 50, 50}}, {3, {50, 50, 50, 50}}}},
        {"an equal worst ratio joins the row",
         {1, 3, 4},
         {0, 0, 2, 1},
         {{0, {0, 0, 1, 0.25}}, {1, {0, 0.25, 1, 0.75}}, {2, {1, 0, 1, 1}}}},
        {"a tiny entry behind the cut-off gets the empty rectangle",
         {995, 5},
         {0, 0, 100, 10},
         {{0, {0, 0, 99.5, 10}}, {1, {0, 0, 0, 0}}}},
        {"sizes of zero or less get nothing; the rest fill the area",
         {0, 10, -4},
         {0, 0, 300, 200},
         {{1, {0, 0, 300, 200}}}},
        {"only zero sizes", {0, 0}, {0, 0, 300, 200}, {}},
        {"no entries", {}, {0, 0, 300, 200}, {}},
        {"no width", {5}, {0, 0, 0, 200}, {}},
        {"negative height", {5}, {0, 0, 300, -1}, {}},
        {"not-a-number bounds", {5}, {0, 0, notANumber, 200}, {}},
        {"an offset area",
         {7, 7},
         {10, 20, 200, 100},
         {{0, {10, 20, 100, 100}}, {1, {110, 20, 100, 100}}}},
    };
    for (const auto &c : cases) {
        const TreemapRects rects = treemapLayout(itemsOf(c.values), c.bounds);
        EXPECT_EQ(rects.size(), c.expected.size()) << c.name << ": " << describe(rects);
        for (const auto &[index, rect] : c.expected) {
            const auto found = rects.find(idOf(index));
            ASSERT_NE(found, rects.end()) << c.name << " entry " << index;
            // The sizes are scaled to areas first, so the last bits may differ.
            const TreemapRect got = found->second;
            for (const auto &[value, want] :
                 {std::pair{got.x, rect.x}, std::pair{got.y, rect.y},
                  std::pair{got.width, rect.width}, std::pair{got.height, rect.height}})
                EXPECT_NEAR(value, want, 1e-9)
                    << c.name << " entry " << index << ": " << describe(rects);
        }
    }
}

TEST(TreemapLayout, AreasFollowTheSizesAndTilesNeverOverlap)
{
    const std::vector<double> values{5000, 3000, 1200, 800, 800, 500, 300, 200, 100, 50, 1};
    const TreemapRect bounds{0, 0, 640, 400};
    const TreemapRects rects = treemapLayout(itemsOf(values), bounds);
    ASSERT_EQ(rects.size(), values.size());
    double total = 0;
    for (const double value : values)
        total += value;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const TreemapRect a = rects.at(idOf(static_cast<int>(i)));
        EXPECT_NEAR(a.width * a.height, values[i] / total * 640 * 400, 1e-6) << i;
        EXPECT_GE(a.x, -1e-9);
        EXPECT_GE(a.y, -1e-9);
        EXPECT_LE(a.x + a.width, 640 + 1e-9);
        EXPECT_LE(a.y + a.height, 400 + 1e-9);
        for (std::size_t j = i + 1; j < values.size(); ++j) {
            const TreemapRect b = rects.at(idOf(static_cast<int>(j)));
            const double overlapX = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
            const double overlapY = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
            EXPECT_FALSE(overlapX > 1e-9 && overlapY > 1e-9) << i << " and " << j;
        }
    }
}

TEST(TreemapLayout, WorstAspectRatio)
{
    const struct
    {
        const char *name;
        std::vector<double> areas;
        double side;
        double expected;
    } cases[] = {
        {"a square", {4}, 2, 1},
        {"two halves of a square", {2, 2}, 2, 2},
        {"the worst of the row counts", {1, 3}, 1, 16},
        {"the widest ratio of a row", {0.25, 0.75}, 1, 4},
        {"a zero area is skipped", {4, 0}, 2, 1},
        {"no areas", {}, 2, infinity},
        {"areas adding up to nothing", {0, 0}, 2, infinity},
        {"no side", {4}, 0, infinity},
        {"negative side", {4}, -1, infinity},
    };
    for (const auto &c : cases)
        EXPECT_EQ(worstAspectRatio(c.areas, c.side), c.expected) << c.name;
}

TEST(TreemapLayout, LayoutRowReturnsTheSpaceLeft)
{
    TreemapRects rects;
    const auto items = itemsOf({20, 30});
    EXPECT_EQ(layoutRow(items, 50, {0, 0, 20, 10}, rects), (TreemapRect{5, 0, 15, 10}));
    EXPECT_EQ(rects.at(idOf(0)), (TreemapRect{0, 0, 5, 4}));
    EXPECT_EQ(rects.at(idOf(1)), (TreemapRect{0, 4, 5, 6}));
    EXPECT_EQ(layoutRow(items, 50, {0, 0, 10, 20}, rects), (TreemapRect{0, 5, 10, 15}));
    EXPECT_EQ(rects.at(idOf(0)), (TreemapRect{0, 0, 4, 5}));
    // A row thicker than the space keeps no negative remainder.
    EXPECT_EQ(layoutRow(items, 500, {0, 0, 10, 20}, rects), (TreemapRect{0, 50, 10, 0}));
}

TEST(TreemapLayout, PixelRectanglesNeverComeFromNonFiniteValues)
{
    const struct
    {
        const char *name;
        TreemapRect rect;
        std::optional<QRect> expected;
    } cases[] = {
        {"rounded edges", {0.4, 0.6, 10.2, 5.3}, QRect(0, 1, 11, 5)},
        {"neighbour shares the edge", {10.6, 0.6, 5, 5.3}, QRect(11, 1, 5, 5)},
        {"thinner than half a pixel", {3.1, 0, 0.2, 5}, std::nullopt},
        {"no width", {0, 0, 0, 5}, std::nullopt},
        {"negative height", {0, 0, 5, -2}, std::nullopt},
        {"not a number", {notANumber, 0, 5, 5}, std::nullopt},
        {"not-a-number width", {0, 0, notANumber, 5}, std::nullopt},
        {"infinite height", {0, 0, 5, infinity}, std::nullopt},
        {"beyond the pixel range", {0, 0, 1e300, 5}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(treemapPixelRect(c.rect), c.expected) << c.name;

    // An area without bounds yields rectangles that are not numbers; none becomes a pixel.
    const TreemapRects rects = treemapLayout(itemsOf({3, 2, 1}), {0, 0, infinity, 100});
    for (const auto &[id, rect] : rects) {
        const bool finite = std::isfinite(rect.x) && std::isfinite(rect.y) &&
                            std::isfinite(rect.width) && std::isfinite(rect.height);
        if (!finite) {
            EXPECT_EQ(treemapPixelRect(rect), std::nullopt);
        }
    }
}

namespace {

// The row-by-row layout as first written, each candidate's worst ratio taken over the whole
// row: the rows built as areas join must give exactly these rectangles.
TreemapRects referenceLayout(const std::vector<TreemapItem> &items, const TreemapRect &bounds)
{
    TreemapRects rects;
    if (items.empty() || !(bounds.width > 0) || !(bounds.height > 0))
        return rects;
    std::vector<TreemapItem> kept;
    double total = 0;
    for (const TreemapItem &item : items) {
        if (item.value > 0) {
            kept.push_back(item);
            total += item.value;
        }
    }
    if (!(total > 0))
        return rects;
    const double scale = bounds.width * bounds.height / total;
    for (TreemapItem &item : kept)
        item.value *= scale;
    TreemapRect remaining = bounds;
    std::size_t next = 0;
    while (next < kept.size()) {
        if (remaining.width <= 0.5 || remaining.height <= 0.5) {
            for (; next < kept.size(); ++next)
                rects[kept[next].id] = TreemapRect{};
            break;
        }
        const double side = std::min(remaining.width, remaining.height);
        std::vector<TreemapItem> row{kept[next]};
        std::vector<double> areas{kept[next].value};
        double rowArea = kept[next].value;
        double current = worstAspectRatio(areas, side);
        for (std::size_t candidate = next + 1; candidate < kept.size(); ++candidate) {
            areas.push_back(kept[candidate].value);
            const double ratio = worstAspectRatio(areas, side);
            if (!(ratio <= current))
                break;
            row.push_back(kept[candidate]);
            rowArea += kept[candidate].value;
            current = ratio;
        }
        remaining = layoutRow(row, rowArea, remaining, rects);
        next += row.size();
    }
    return rects;
}

} // namespace

// The rows are built in time linear in the entries, and give exactly the rectangles of rows
// whose worst ratio is taken area by area, by id and by position alike.
TEST(TreemapLayout, RowsBuiltAsAreasJoinGiveTheSameRectangles)
{
    struct Case
    {
        const char *name;
        std::vector<double> values;
        TreemapRect bounds;
    };
    std::vector<double> equal(5000, 4096);
    std::vector<double> falling;
    std::vector<double> mixed;
    std::vector<double> farApart;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        falling.push_back(1e9 / (i + 1));
        seed = seed * 1664525u + 1013904223u;
        mixed.push_back((seed >> 8) % 7 == 0 ? 0.0
                                             : static_cast<double>((seed >> 4) % 100000) - 500);
        farApart.push_back(i % 2 == 0 ? 1e300 : 1e-300);
    }
    const Case cases[] = {
        {"equal sizes", equal, {0, 0, 1040, 760}},
        {"falling sizes", falling, {0, 0, 1600, 1000}},
        {"mixed, zeros and negatives", mixed, {0, 0, 800, 600}},
        {"far apart", farApart, {0, 0, 640, 400}},
        {"a thin strip", falling, {3, 5, 2000, 3}},
        {"tall", equal, {0, 0, 300, 2000}},
    };
    for (const Case &c : cases) {
        std::vector<TreemapItem> items;
        for (std::size_t i = 0; i < c.values.size(); ++i)
            items.push_back({idOf(i), c.values[i]});
        const TreemapRects expected = referenceLayout(items, c.bounds);
        EXPECT_TRUE(treemapLayout(items, c.bounds) == expected) << c.name;
        const auto inOrder = treemapLayoutInOrder(c.values, c.bounds);
        ASSERT_EQ(inOrder.size(), items.size()) << c.name;
        std::size_t placed = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto found = expected.find(items[i].id);
            ASSERT_EQ(inOrder[i].has_value(), found != expected.end()) << c.name << " " << i;
            if (inOrder[i]) {
                EXPECT_EQ(*inOrder[i], found->second) << c.name << " " << i;
                ++placed;
            }
        }
        EXPECT_EQ(placed, expected.size()) << c.name;
    }
}
