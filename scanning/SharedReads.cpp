#include "scanning/SharedReads.h"

#include "scanning/LargeOldFilesCategory.h"

#include <algorithm>

namespace SorrelScanning {

SharedReads::SharedReads(std::optional<LargeOldPlan> largeOldPlan)
    : m_largeOldPlan(std::move(largeOldPlan))
{}

std::shared_ptr<SharedReads>
SharedReads::forRun(const std::vector<std::shared_ptr<const SorrelCore::ScanCategory>> &categories)
{
    std::optional<LargeOldPlan> plan;
    for (const auto &category : categories) {
        if (const auto *largeOld = dynamic_cast<const LargeOldFilesCategory *>(category.get())) {
            plan = LargeOldPlan{.roots = largeOld->defaultRoots(),
                                .minimumSizeBytes = largeOld->minimumSizeBytes(),
                                .staleAfterDays = largeOld->staleAfterDays(),
                                .maxItems = largeOld->maxItems()};
            break;
        }
    }
    return std::make_shared<SharedReads>(std::move(plan));
}

SharedReads *SharedReads::of(const SorrelCore::ScanContext &context)
{
    return dynamic_cast<SharedReads *>(context.runShare.get());
}

std::optional<LargeOldPlan> SharedReads::largeOldPlanFor(const std::filesystem::path &root) const
{
    const std::lock_guard lock(m_mutex);
    if (!m_largeOldPlan || std::find(m_largeOldPlan->roots.begin(), m_largeOldPlan->roots.end(),
                                     root) == m_largeOldPlan->roots.end())
        return std::nullopt;
    return m_largeOldPlan;
}

void SharedReads::keepLargeOldSurvey(LargeOldSurvey survey)
{
    const std::lock_guard lock(m_mutex);
    if (m_largeOldPlan)
        m_surveys.push_back(std::move(survey));
}

std::optional<LargeOldSurvey> SharedReads::takeLargeOldSurvey(const std::filesystem::path &root)
{
    const std::lock_guard lock(m_mutex);
    m_largeOldPlan.reset();
    const auto found =
        std::find_if(m_surveys.begin(), m_surveys.end(),
                     [&root](const LargeOldSurvey &survey) { return survey.root == root; });
    if (found == m_surveys.end())
        return std::nullopt;
    LargeOldSurvey survey = std::move(*found);
    m_surveys.erase(found);
    const auto age = SorrelCore::now() - survey.surveyedAt;
    if (age > LargeOldSurvey::surveyWindow || age < -LargeOldSurvey::surveyWindow)
        return std::nullopt;
    return survey;
}

void SharedReads::largeOldStarted()
{
    const std::lock_guard lock(m_mutex);
    m_largeOldPlan.reset();
}

void SharedReads::keepFolderSize(const std::filesystem::path &folder, std::int64_t size)
{
    const std::lock_guard lock(m_mutex);
    m_folderSizes[folder] = size;
}

std::optional<std::int64_t> SharedReads::folderSize(const std::filesystem::path &folder) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_folderSizes.find(folder);
    if (found == m_folderSizes.end())
        return std::nullopt;
    return found->second;
}

} // namespace SorrelScanning
