#include "scanning/DefaultScanEngine.h"

#include "core/Errors.h"
#include "scanning/ScanEngineError.h"
#include "scanning/SharedReads.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace SorrelScanning {

using SorrelCore::ScanCategory;
using SorrelCore::ScanProgress;
using SorrelCore::ScanRun;

DefaultScanEngine::DefaultScanEngine(std::vector<std::shared_ptr<const ScanCategory>> categories,
                                     SorrelCore::ExcludedPathsProvider excludedPathsProvider)
    : m_categories(std::move(categories)), m_excludedPathsProvider(std::move(excludedPathsProvider))
{
    std::erase(m_categories, nullptr);
}

ScanRun DefaultScanEngine::scan(const SorrelCore::ScanProgressCallback &progress,
                                std::stop_token stop) const
{
    return runCategories(m_categories, progress, std::move(stop));
}

ScanRun DefaultScanEngine::scan(const std::string &categoryID,
                                const SorrelCore::ScanProgressCallback &progress,
                                std::stop_token stop) const
{
    const auto found =
        std::find_if(m_categories.begin(), m_categories.end(),
                     [&](const auto &category) { return category->id() == categoryID; });
    if (found == m_categories.end())
        throw ScanEngineError::unknownCategory(categoryID);
    return runCategories({*found}, progress, std::move(stop));
}

namespace {

std::vector<SorrelCore::ScanItem> joined(std::vector<std::vector<SorrelCore::ScanItem>> parts)
{
    if (parts.empty())
        return {};
    std::size_t total = 0;
    for (const auto &part : parts)
        total += part.size();
    // The largest part stays where it is when it has room for the others.
    const auto largest =
        std::max_element(parts.begin(), parts.end(),
                         [](const auto &a, const auto &b) { return a.size() < b.size(); });
    std::vector<SorrelCore::ScanItem> items;
    if (largest->capacity() >= total) {
        items = std::move(*largest);
        std::vector<SorrelCore::ScanItem> before;
        for (auto part = parts.begin(); part != largest; ++part)
            std::move(part->begin(), part->end(), std::back_inserter(before));
        items.insert(items.begin(), std::make_move_iterator(before.begin()),
                     std::make_move_iterator(before.end()));
        for (auto part = std::next(largest); part != parts.end(); ++part)
            std::move(part->begin(), part->end(), std::back_inserter(items));
        return items;
    }
    items.reserve(total);
    for (auto &part : parts)
        std::move(part.begin(), part.end(), std::back_inserter(items));
    return items;
}

} // namespace

ScanRun
DefaultScanEngine::runCategories(const std::vector<std::shared_ptr<const ScanCategory>> &categories,
                                 const SorrelCore::ScanProgressCallback &progress,
                                 std::stop_token stop) const
{
    ScanRun run{.id = SorrelCore::Uuid::generate(),
                .startedAt = SorrelCore::now(),
                .finishedAt = std::nullopt,
                .status = SorrelCore::ScanRunStatus::running,
                .categoryIDs = {},
                .items = {},
                .completedCategoryIDs = std::vector<std::string>{}};
    const auto excludedPaths =
        m_excludedPathsProvider ? m_excludedPathsProvider() : std::set<std::filesystem::path>{};
    for (const auto &category : categories)
        run.categoryIDs.push_back(category->id());

    // Categories of the run that read the same folders share what they read there (and a
    // category alone reads its folders the same way).
    const std::shared_ptr<SharedReads> share = SharedReads::forRun(categories);

    std::int64_t itemsSoFar = 0;
    std::int64_t bytesSoFar = 0;
    // Each category's items, joined in category order once the run ends: a run of a huge
    // folder's items is moved once, not again for every category after it.
    std::vector<std::vector<SorrelCore::ScanItem>> found;
    run.status = SorrelCore::ScanRunStatus::completed;
    for (std::size_t index = 0; index < categories.size(); ++index) {
        if (stop.stop_requested()) {
            run.status = SorrelCore::ScanRunStatus::cancelled;
            break;
        }
        const ScanCategory &category = *categories[index];
        const SorrelCore::ScanContext context{
            .locations = {},
            .excludedPaths = excludedPaths,
            .categoryIDs = {run.categoryIDs[index]},
            .isCancelled = [stop] { return stop.stop_requested(); },
            .runShare = share};
        SorrelCore::ScanProgressCallback categoryProgress;
        if (progress) {
            categoryProgress = [&, index, itemsBefore = itemsSoFar,
                                bytesBefore = bytesSoFar](const ScanProgress &report) {
                progress(
                    aggregateProgress(report, index, categories.size(), itemsBefore, bytesBefore));
            };
        }
        std::vector<SorrelCore::ScanItem> items;
        try {
            items = category.scan(context, categoryProgress);
        } catch (const SorrelCore::ScanCancelledError &) {
            run.status = SorrelCore::ScanRunStatus::cancelled;
            break;
        }
        itemsSoFar += static_cast<std::int64_t>(items.size());
        for (const auto &item : items)
            bytesSoFar += item.sizeBytes;
        found.push_back(std::move(items));
        run.completedCategoryIDs->push_back(run.categoryIDs[index]);
    }
    run.items = joined(std::move(found));
    run.finishedAt = SorrelCore::now();
    return run;
}

ScanProgress aggregateProgress(const ScanProgress &report, std::size_t index, std::size_t count,
                               std::int64_t itemsBefore, std::int64_t bytesBefore)
{
    double fraction = 0;
    if (report.totalUnits && *report.totalUnits >= 1)
        fraction =
            static_cast<double>(report.unitsExamined) / static_cast<double>(*report.totalUnits);
    if (!(fraction > 0)) // also NaN
        fraction = 0;
    fraction = std::min(fraction, 1.0);
    const auto share = static_cast<std::int64_t>(std::lround(1000 * fraction));
    return ScanProgress{.categoryID = report.categoryID,
                        .itemsFound = itemsBefore + report.itemsFound,
                        .bytesFound = bytesBefore + report.bytesFound,
                        .currentPath = report.currentPath,
                        .totalUnits = static_cast<std::int64_t>(count) * 1000,
                        .unitsExamined = static_cast<std::int64_t>(index) * 1000 + share};
}

} // namespace SorrelScanning
