#pragma once

#include "core/ScanCategory.h"
#include "core/ScanContext.h"
#include "core/Timestamp.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace SorrelScanning {

// What Large & Old Files will look for later in a run: its folders and its thresholds, so that
// a category that walks one of those folders first can note what it will need.
struct LargeOldPlan
{
    std::vector<std::filesystem::path> roots{};
    std::int64_t minimumSizeBytes = 0;
    std::int64_t staleAfterDays = 0;
    std::int64_t maxItems = 0;
};

// One piece of a folder as Large & Old Files examines it (see walkInOrder): how many entries it
// examines there and the regular files among them that it may report.
struct SurveyedPiece
{
    struct Candidate
    {
        std::uint32_t position = 0; // among the piece's examined entries, from 0
        std::uint32_t nameOffset = 0;
        std::uint32_t nameLength = 0;
        std::int64_t size = 0;
        std::optional<SorrelCore::Timestamp> modifiedAt{};
    };

    std::size_t examined = 0;
    std::string folder{}; // the text of the folder's path, ending with a slash; set with candidates
    std::string names{};
    std::vector<Candidate> candidates{};

    std::string_view name(const Candidate &candidate) const
    {
        return std::string_view(names).substr(candidate.nameOffset, candidate.nameLength);
    }
};

// A folder that Large & Old Files walks, as an earlier category of the run found it: its pieces
// in the order of one walk, pieces without an examined entry left out. A file that might count
// as stale by the time Large & Old Files runs is a candidate too, as long as that is within
// surveyWindow of the survey; a candidate past the first maxItems that are sure to be reported
// is never needed and is left out.
struct LargeOldSurvey
{
    static constexpr std::chrono::hours surveyWindow{1};

    std::filesystem::path root{};
    SorrelCore::Timestamp surveyedAt{};
    std::vector<SurveyedPiece> pieces{};
};

// What the categories of one Smart Scan share (see SorrelCore::ScanRunShare): the sizes of the
// folders a category measured, for a later category that measures the same folder again, and
// a survey of a folder that Large & Old Files walks later, made by the category that walked it
// first. Made by the scan engine for each run of several categories. Thread-safe.
class SharedReads final : public SorrelCore::ScanRunShare
{
public:
    explicit SharedReads(std::optional<LargeOldPlan> largeOldPlan);

    // The share of a run of `categories`: with Large & Old Files' plan when one of them is that
    // category.
    static std::shared_ptr<SharedReads>
    forRun(const std::vector<std::shared_ptr<const SorrelCore::ScanCategory>> &categories);

    // The share that `context` carries, or none.
    static SharedReads *of(const SorrelCore::ScanContext &context);

    // Large & Old Files' plan while it has yet to run and `root` is one of its folders.
    std::optional<LargeOldPlan> largeOldPlanFor(const std::filesystem::path &root) const;
    void keepLargeOldSurvey(LargeOldSurvey survey);
    // The survey of `root` made within its window, if any; from then on Large & Old Files counts
    // as run, so that no category surveys for it again.
    std::optional<LargeOldSurvey> takeLargeOldSurvey(const std::filesystem::path &root);
    void largeOldStarted();

    // The size of a folder as itemSize measured it earlier in the run.
    void keepFolderSize(const std::filesystem::path &folder, std::int64_t size);
    std::optional<std::int64_t> folderSize(const std::filesystem::path &folder) const;

private:
    mutable std::mutex m_mutex;
    std::optional<LargeOldPlan> m_largeOldPlan;
    std::vector<LargeOldSurvey> m_surveys;
    std::map<std::filesystem::path, std::int64_t> m_folderSizes;
};

} // namespace SorrelScanning
