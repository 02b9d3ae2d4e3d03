#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace SorrelCore {

// Progress of a scan category or of the scan engine.
struct ScanProgress
{
    std::string categoryID{};
    std::int64_t itemsFound = 0;
    std::int64_t bytesFound = 0;
    std::optional<std::string> currentPath{};
    std::optional<std::int64_t> totalUnits{}; // absent while unknown
    std::int64_t unitsExamined = 0;

    // unitsExamined / totalUnits clamped to 0…1; nullopt when totalUnits is absent or below 1.
    std::optional<double> fractionCompleted() const;

    friend bool operator==(const ScanProgress &, const ScanProgress &) = default;
};

// Progress of every other engine.
struct OperationProgress
{
    std::int64_t unitsCompleted = 0;
    std::optional<std::int64_t> totalUnits{}; // absent until known
    std::optional<std::string> currentItemLabel{};

    // unitsCompleted / totalUnits clamped to 0…1; nullopt when totalUnits is absent or below 1.
    std::optional<double> fractionCompleted() const;

    friend bool operator==(const OperationProgress &, const OperationProgress &) = default;
};

// Progress callbacks: an empty function means the caller wants no reports. An operation calls
// its callback from its own thread, in the order the work advances.
using ScanProgressCallback = std::function<void(const ScanProgress &)>;
using OperationProgressCallback = std::function<void(const OperationProgress &)>;

} // namespace SorrelCore
