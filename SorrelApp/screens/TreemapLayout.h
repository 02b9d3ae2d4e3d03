#pragma once

#include "core/Uuid.h"

#include <optional>
#include <unordered_map>
#include <vector>

#include <QRect>

namespace SorrelApp {

// A rectangle in points: origin top-left, y pointing down.
struct TreemapRect
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const TreemapRect &, const TreemapRect &) = default;
};

// One entry to place: its id and its value (a size in bytes, or an area in square points).
struct TreemapItem
{
    SorrelCore::Uuid id{};
    double value = 0;

    friend bool operator==(const TreemapItem &, const TreemapItem &) = default;
};

using TreemapRects = std::unordered_map<SorrelCore::Uuid, TreemapRect>;

// The squarified treemap of `items` in `bounds`: entries of value 0 or less (and every entry
// when the bounds have no area or the values add up to nothing) get no rectangle; the others
// get areas in proportion to their values that fill the bounds together, laid out in rows
// along the shorter side in the order given. Once the space left is 0.5 points thin or less,
// the entries not yet placed get the empty rectangle (0, 0, 0, 0). Pure.
TreemapRects treemapLayout(const std::vector<TreemapItem> &items, const TreemapRect &bounds);

// The same layout by position: the rectangle of each value in `values` (sizes in the order of
// the entries), or none for a value that gets none. Entries whose ids are all different get the
// rectangles treemapLayout gives them. Pure.
std::vector<std::optional<TreemapRect>> treemapLayoutInOrder(const std::vector<double> &values,
                                                             const TreemapRect &bounds);

// Places `items`, whose values are already areas in square points, in `bounds`, row by row:
// a row takes entries while its worst aspect ratio does not grow (a tie joins). Pure.
void squarify(const std::vector<TreemapItem> &items, const TreemapRect &bounds,
              TreemapRects &rects);

// Lays one row of `row` (total area `rowArea`) along the shorter side of `bounds`: along the
// top edge, left to right, when `bounds` is taller than wide; else down the left edge. Writes
// the rectangles into `rects` and returns the rectangle left over. Pure.
TreemapRect layoutRow(const std::vector<TreemapItem> &row, double rowArea,
                      const TreemapRect &bounds, TreemapRects &rects);

// The worst aspect ratio (1 or more) of a row of `areas` along a side of length `side`;
// +infinity when the areas add up to nothing or the side is not positive. Pure.
double worstAspectRatio(const std::vector<double> &areas, double side);

// The pixel rectangle of a layout rectangle: edges rounded to the nearest pixel so that
// neighbours share their edge; nullopt when any value is not finite, lies beyond the pixel
// range, or the rectangle has no width or height. Never converts NaN or infinity. Pure.
std::optional<QRect> treemapPixelRect(const TreemapRect &rect);

} // namespace SorrelApp
