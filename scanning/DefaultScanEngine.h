#pragma once

#include "core/ExclusionMatching.h"
#include "core/ScanCategory.h"
#include "core/ScanEngine.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace SorrelScanning {

// Runs scan categories one after another into one ScanRun. Holds no state between calls;
// several scans may run at once on different threads.
class DefaultScanEngine final : public SorrelCore::ScanEngine
{
public:
    explicit DefaultScanEngine(
        std::vector<std::shared_ptr<const SorrelCore::ScanCategory>> categories,
        SorrelCore::ExcludedPathsProvider excludedPathsProvider = {});

    const std::vector<std::shared_ptr<const SorrelCore::ScanCategory>> &categories() const
    {
        return m_categories;
    }

    using SorrelCore::ScanEngine::scan;

    // Smart Scan: every category in list order. Each category gets an empty location list (so
    // it scans its own folders), the excluded folders, its own id, a query that answers the
    // stop token and the run's SharedReads, through which categories that read the same folder
    // read it once. Progress: each category's reports mapped onto a scale of 1,000 units per
    // category (see aggregateProgress); the engine reports nothing of its own. A stop request
    // seen before a category, or a category's ScanCancelledError, ends the run with status
    // cancelled and the items of the categories that finished; any other error of a category
    // is thrown on and no run is produced. Otherwise the run is completed. The run records
    // which categories finished (completedCategoryIDs): each one whose scan returned.
    SorrelCore::ScanRun scan(const SorrelCore::ScanProgressCallback &progress,
                             std::stop_token stop = {}) const override;

    // The first category whose id equals categoryID exactly, run as above. Throws
    // ScanEngineError::unknownCategory before anything else when there is none.
    SorrelCore::ScanRun scan(const std::string &categoryID,
                             const SorrelCore::ScanProgressCallback &progress,
                             std::stop_token stop = {}) const override;

private:
    SorrelCore::ScanRun
    runCategories(const std::vector<std::shared_ptr<const SorrelCore::ScanCategory>> &categories,
                  const SorrelCore::ScanProgressCallback &progress, std::stop_token stop) const;

    std::vector<std::shared_ptr<const SorrelCore::ScanCategory>> m_categories;
    SorrelCore::ExcludedPathsProvider m_excludedPathsProvider;
};

// Maps a report of the category at position `index` of `count` onto the run's scale: the
// category's fraction (unitsExamined / totalUnits clamped to 0…1, 0 without a total of at
// least 1) becomes a share of 1,000 units, rounded half away from zero, added to
// index × 1,000; totalUnits is count × 1,000; the item and byte counts are added to those of
// the categories before it.
SorrelCore::ScanProgress aggregateProgress(const SorrelCore::ScanProgress &report,
                                           std::size_t index, std::size_t count,
                                           std::int64_t itemsBefore, std::int64_t bytesBefore);

} // namespace SorrelScanning
