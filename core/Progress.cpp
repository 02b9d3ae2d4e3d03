#include "core/Progress.h"

#include <algorithm>

namespace SorrelCore {

namespace {

std::optional<double> clampedFraction(std::int64_t done, std::optional<std::int64_t> total)
{
    if (!total || *total < 1)
        return std::nullopt;
    return std::clamp(static_cast<double>(done) / static_cast<double>(*total), 0.0, 1.0);
}

} // namespace

std::optional<double> ScanProgress::fractionCompleted() const
{
    return clampedFraction(unitsExamined, totalUnits);
}

std::optional<double> OperationProgress::fractionCompleted() const
{
    return clampedFraction(unitsCompleted, totalUnits);
}

} // namespace SorrelCore
