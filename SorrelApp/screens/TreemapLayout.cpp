/*
 * Computes a squarified treemap, turning a list of sizes into rectangles that tile the given
 * bounds, and rounds such rectangles to pixels. Both layout entry points scale the positive values
 * to areas that add up to the area of the bounds, then hand them to one greedy loop that fills a
 * row, cuts it off the free space and goes on with the rest. That loop knows areas only by
 * position and reports each rectangle through a callback, so callers decide whether results are
 * keyed by id or by index. Nothing is kept between calls.
 */
#include "SorrelApp/screens/TreemapLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace SorrelApp {

namespace {

// The row layout of layoutRow, handing each rectangle to place(position in row, rect).
template <typename Area, typename Place>
TreemapRect layRow(std::size_t count, const Area &areaAt, double rowArea, const TreemapRect &bounds,
                   const Place &place)
{
    // The row runs along the shorter side, so its thickness follows from its total area. Both
    // `rowArea` and the shorter side must be positive, since thickness and side are divisors here.
    const double side = std::min(bounds.width, bounds.height);
    const double thickness = rowArea / side;
    // Square bounds count as not tall, so their row goes down the left edge.
    const bool tall = bounds.height > bounds.width;
    double offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double length = areaAt(i) / thickness;
        place(i, tall ? TreemapRect{bounds.x + offset, bounds.y, length, thickness}
                      : TreemapRect{bounds.x, bounds.y + offset, thickness, length});
        offset += length;
    }
    // The rest is what lies beyond the row's thickness. Rounding can make the last row slightly
    // thicker than the space left, so the extent is clamped to 0 rather than going negative.
    if (tall)
        return {bounds.x, bounds.y + thickness, bounds.width,
                std::max(bounds.height - thickness, 0.0)};
    return {bounds.x + thickness, bounds.y, std::max(bounds.width - thickness, 0.0), bounds.height};
}

// The worst aspect ratio of a row as worstAspectRatio gives it, kept as areas join the row: the
// sum grows in the same order, and the worst ratio is that of the largest or the smallest area,
// since a longer side gives a larger length / thickness and a shorter one a larger thickness /
// length. Only when the smallest area's length underflows to 0 (areas far apart) are the areas
// gone through one by one, as worstAspectRatio does.
class RowRatio final
{
public:
    void add(double area)
    {
        m_areas.push_back(area);
        m_sum += area;
        // The first area replaces both extremes, which is why clear() can leave the old ones in
        // place.
        m_largest = m_areas.size() == 1 ? area : std::max(m_largest, area);
        m_smallest = m_areas.size() == 1 ? area : std::min(m_smallest, area);
    }
    // Undoes the last add() with values the caller read before it. A maximum or minimum cannot be
    // worked back from the areas' sum, and subtracting the area could leave a rounding error in
    // the sum.
    void removeLast(double sumBefore, double largestBefore, double smallestBefore)
    {
        m_areas.pop_back();
        m_sum = sumBefore;
        m_largest = largestBefore;
        m_smallest = smallestBefore;
    }
    void clear()
    {
        m_areas.clear();
        m_sum = 0;
    }
    double sum() const { return m_sum; }
    double largest() const { return m_largest; }
    double smallest() const { return m_smallest; }

    double worst(double side) const
    {
        constexpr double infinity = std::numeric_limits<double>::infinity();
        // Written as a negated comparison so that NaN takes this branch too.
        if (!(m_sum > 0) || !(side > 0))
            return infinity;
        const double thickness = m_sum / side;
        if (!(thickness > 0))
            return infinity;
        const double longest = m_largest / thickness;
        const double shortest = m_smallest / thickness;
        if (!(shortest > 0) || !std::isfinite(longest))
            return worstAspectRatio(m_areas, side);
        return std::max({0.0, longest / thickness, thickness / longest, shortest / thickness,
                         thickness / shortest});
    }

private:
    // Read only by the fallback in worst(); the usual path needs just the sum and the two
    // extremes.
    std::vector<double> m_areas;
    double m_sum = 0;
    double m_largest = 0;
    double m_smallest = 0;
};

// squarify on areas by position, handing each rectangle to place(index, rect): the same rows,
// in time linear in the number of areas.
template <typename Place>
void squarifyAreas(const std::vector<double> &areas, const TreemapRect &bounds, const Place &place)
{
    TreemapRect remaining = bounds;
    std::size_t next = 0;
    RowRatio row;
    while (next < areas.size()) {
        // Checked before each row, so layRow never divides by a side of nearly 0. The entries left
        // over still get a call to `place`, with an empty rectangle, so each area is reported
        // exactly once.
        if (remaining.width <= 0.5 || remaining.height <= 0.5) {
            for (; next < areas.size(); ++next)
                place(next, TreemapRect{});
            return;
        }
        const double side = std::min(remaining.width, remaining.height);
        row.clear();
        // A row takes its first area unconditionally, so every pass places at least one entry and
        // the loop ends.
        row.add(areas[next]);
        double current = row.worst(side);
        std::size_t end = next + 1;
        for (; end < areas.size(); ++end) {
            const double sum = row.sum();
            const double largest = row.largest();
            const double smallest = row.smallest();
            row.add(areas[end]);
            const double ratio = row.worst(side);
            // A tie joins the row; a larger ratio or NaN ends it. With areas 6, 6, 4 in bounds 6
            // wide and 4 high, the side is 4: 6 alone gives about 2.67, 6 and 6 give 1.5, and
            // adding 4 gives 4, so the row closes with two tiles of 3 by 2 and a space 3 wide and
            // 4 high remains. The rejected area opens the next row, so an area is tried at most
            // twice.
            if (!(ratio <= current)) {
                row.removeLast(sum, largest, smallest);
                break;
            }
            current = ratio;
        }
        const std::size_t first = next;
        // The row's positions start at 0, so both callbacks add `first` to get back to positions
        // in `areas`.
        remaining = layRow(
            end - first, [&](std::size_t i) { return areas[first + i]; }, row.sum(), remaining,
            [&](std::size_t i, const TreemapRect &rect) { place(first + i, rect); });
        next = end;
    }
}

// The kept values of treemapLayout scaled to areas, with where each came from.
void scaledAreas(const std::vector<double> &values, const TreemapRect &bounds,
                 std::vector<double> &areas, std::vector<std::size_t> &from)
{
    // Returns with the output vectors untouched. Callers pass them in empty, so squarifyAreas then
    // has nothing to place.
    if (values.empty() || !(bounds.width > 0) || !(bounds.height > 0))
        return;
    double total = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Drops zero, negative and NaN values. `areas` and `from` grow together, so `from[i]` is
        // always the input position of `areas[i]`.
        if (values[i] > 0) {
            areas.push_back(values[i]);
            from.push_back(i);
            total += values[i];
        }
    }
    if (!(total > 0)) {
        areas.clear();
        from.clear();
        return;
    }
    // Makes the areas add up to the area of the bounds. Values 1, 0, 3 in bounds of 4 by 2 have
    // total 4 and scale 2, giving areas 2 and 6 with `from` 0 and 2.
    const double scale = bounds.width * bounds.height / total;
    for (double &area : areas)
        area *= scale;
}

} // namespace

TreemapRects treemapLayout(const std::vector<TreemapItem> &items, const TreemapRect &bounds)
{
    std::vector<double> values;
    values.reserve(items.size());
    for (const TreemapItem &item : items)
        values.push_back(item.value);
    std::vector<double> areas;
    std::vector<std::size_t> from;
    scaledAreas(values, bounds, areas, from);
    TreemapRects rects;
    rects.reserve(areas.size());
    squarifyAreas(areas, bounds, [&](std::size_t index, const TreemapRect &rect) {
        // `index` counts kept areas, so it goes through `from` to reach the item. Items sharing an
        // id share one map entry, and the last one placed wins.
        rects[items[from[index]].id] = rect;
    });
    return rects;
}

std::vector<std::optional<TreemapRect>> treemapLayoutInOrder(const std::vector<double> &values,
                                                             const TreemapRect &bounds)
{
    // Starts with no rectangle everywhere, so values that scaledAreas drops stay nullopt, while
    // entries reached after the space ran out hold an empty rectangle.
    std::vector<std::optional<TreemapRect>> rects(values.size());
    std::vector<double> areas;
    std::vector<std::size_t> from;
    scaledAreas(values, bounds, areas, from);
    squarifyAreas(areas, bounds,
                  [&](std::size_t index, const TreemapRect &rect) { rects[from[index]] = rect; });
    return rects;
}

void squarify(const std::vector<TreemapItem> &items, const TreemapRect &bounds, TreemapRects &rects)
{
    std::vector<double> areas;
    areas.reserve(items.size());
    for (const TreemapItem &item : items)
        areas.push_back(item.value);
    // No filtering or scaling happens here, so the index is already the item's position and the
    // values must be areas that suit the bounds.
    squarifyAreas(areas, bounds, [&](std::size_t index, const TreemapRect &rect) {
        rects[items[index].id] = rect;
    });
}

TreemapRect layoutRow(const std::vector<TreemapItem> &row, double rowArea,
                      const TreemapRect &bounds, TreemapRects &rects)
{
    return layRow(
        row.size(), [&](std::size_t i) { return row[i].value; }, rowArea, bounds,
        [&](std::size_t i, const TreemapRect &rect) { rects[row[i].id] = rect; });
}

double worstAspectRatio(const std::vector<double> &areas, double side)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    double sum = 0;
    for (const double area : areas)
        sum += area;
    if (!(sum > 0) || !(side > 0))
        return infinity;
    const double thickness = sum / side;
    if (!(thickness > 0))
        return infinity;
    double worst = 0;
    for (const double area : areas) {
        const double length = area / thickness;
        // An area of 0, or one so small that its length underflows, is left out; dividing by its
        // length would make the whole row's ratio infinite.
        if (!(length > 0))
            continue;
        worst = std::max({worst, length / thickness, thickness / length});
    }
    return worst;
}

std::optional<QRect> treemapPixelRect(const TreemapRect &rect)
{
    // Pixel coordinates stay well inside int, so that rounding and subtracting cannot overflow.
    constexpr double limit = 1 << 24;
    const double left = rect.x;
    const double top = rect.y;
    const double right = rect.x + rect.width;
    const double bottom = rect.y + rect.height;
    // Runs before any lround, whose result is unspecified for values that do not fit. The far
    // edges are tested as well, as they can be out of range when the origin is not.
    for (const double value : {left, top, right, bottom}) {
        if (!std::isfinite(value) || std::fabs(value) > limit)
            return std::nullopt;
    }
    if (!(rect.width > 0) || !(rect.height > 0))
        return std::nullopt;
    // Rounds edges rather than widths. A tile from 0.4 to 1.6 covers pixels 0 to 2, and its
    // neighbour starting at 1.6 begins at 2, leaving neither gap nor overlap.
    const int x0 = static_cast<int>(std::lround(left));
    const int y0 = static_cast<int>(std::lround(top));
    const int x1 = static_cast<int>(std::lround(right));
    const int y1 = static_cast<int>(std::lround(bottom));
    // A thin tile can have both edges round to the same pixel, such as 3.6 and 4.4, which both
    // give 4; it then has nothing to draw.
    if (x1 <= x0 || y1 <= y0)
        return std::nullopt;
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

} // namespace SorrelApp
