#include "SorrelApp/screens/TreemapLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace SorrelApp {

TreemapRects treemapLayout(const std::vector<TreemapItem> &items, const TreemapRect &bounds)
{
    TreemapRects rects;
    if (items.empty() || !(bounds.width > 0) || !(bounds.height > 0))
        return rects;
    std::vector<TreemapItem> kept;
    kept.reserve(items.size());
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
    rects.reserve(kept.size());
    squarify(kept, bounds, rects);
    return rects;
}

void squarify(const std::vector<TreemapItem> &items, const TreemapRect &bounds, TreemapRects &rects)
{
    TreemapRect remaining = bounds;
    std::size_t next = 0;
    std::vector<TreemapItem> row;
    std::vector<double> areas;
    while (next < items.size()) {
        if (remaining.width <= 0.5 || remaining.height <= 0.5) {
            for (; next < items.size(); ++next)
                rects[items[next].id] = TreemapRect{};
            return;
        }
        const double side = std::min(remaining.width, remaining.height);
        row.assign(1, items[next]);
        areas.assign(1, items[next].value);
        double rowArea = items[next].value;
        double current = worstAspectRatio(areas, side);
        for (std::size_t candidate = next + 1; candidate < items.size(); ++candidate) {
            areas.push_back(items[candidate].value);
            const double ratio = worstAspectRatio(areas, side);
            if (!(ratio <= current)) {
                areas.pop_back();
                break;
            }
            row.push_back(items[candidate]);
            rowArea += items[candidate].value;
            current = ratio;
        }
        remaining = layoutRow(row, rowArea, remaining, rects);
        next += row.size();
    }
}

TreemapRect layoutRow(const std::vector<TreemapItem> &row, double rowArea,
                      const TreemapRect &bounds, TreemapRects &rects)
{
    const double side = std::min(bounds.width, bounds.height);
    const double thickness = rowArea / side;
    const bool tall = bounds.height > bounds.width;
    double offset = 0;
    for (const TreemapItem &item : row) {
        const double length = item.value / thickness;
        rects[item.id] = tall ? TreemapRect{bounds.x + offset, bounds.y, length, thickness}
                              : TreemapRect{bounds.x, bounds.y + offset, thickness, length};
        offset += length;
    }
    if (tall)
        return {bounds.x, bounds.y + thickness, bounds.width,
                std::max(bounds.height - thickness, 0.0)};
    return {bounds.x + thickness, bounds.y, std::max(bounds.width - thickness, 0.0), bounds.height};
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
    for (const double value : {left, top, right, bottom}) {
        if (!std::isfinite(value) || std::fabs(value) > limit)
            return std::nullopt;
    }
    if (!(rect.width > 0) || !(rect.height > 0))
        return std::nullopt;
    const int x0 = static_cast<int>(std::lround(left));
    const int y0 = static_cast<int>(std::lround(top));
    const int x1 = static_cast<int>(std::lround(right));
    const int y1 = static_cast<int>(std::lround(bottom));
    if (x1 <= x0 || y1 <= y0)
        return std::nullopt;
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

} // namespace SorrelApp
