#pragma once

#include "core/Timestamp.h"
#include "scanning/FileManager.h"
#include "scanning/SharedReads.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace SorrelScanning {

// One visible entry directly inside a surveyed folder.
struct RootEntry
{
    std::uint32_t nameOffset = 0; // in RootSurvey::names
    std::uint32_t nameLength = 0;
    SorrelPlatform::FileKind kind = SorrelPlatform::FileKind::other;
    std::optional<SorrelCore::Timestamp> modifiedAt{};
    // It is inside one of the excluded folders.
    bool excluded = false;
    // What itemSize measures for it: what removing it frees, for a folder summed over its tree
    // (hidden entries left out). Not measured (0) when it is excluded.
    std::int64_t size = 0;
};

// A folder read by one walk for what several categories of a run need from it.
struct RootSurvey
{
    bool listed = false;   // the folder could be read
    bool cutShort = false; // `isCancelled` answered true during the walk: nothing else holds
    std::vector<RootEntry> entries{}; // its visible entries in name order
    std::string names{};              // their names, one after another

    std::string_view name(const RootEntry &entry) const
    {
        return std::string_view(names).substr(entry.nameOffset, entry.nameLength);
    }
    // What Large & Old Files needs of the folder, when a plan was given.
    std::optional<LargeOldSurvey> largeOld{};
};

// Walks `root` once (through the link when it is a symbolic link to a folder), on up to
// fileManager.measuringThreads threads: gives its visible direct entries in name order with
// their sizes as itemSize measures them, an entry inside `excludedPaths` left unmeasured; and,
// when `largeOldPlan` is given, the survey Large & Old Files would make of it with that plan,
// whose walk prunes packages and excluded folders, which the sizes count. Asks `isCancelled`
// once per entry; when it answers true the walk ends and the survey is cut short.
RootSurvey surveyRoot(const std::filesystem::path &root,
                      const std::set<std::filesystem::path> &excludedPaths,
                      const std::function<bool()> &isCancelled, const FileManager &fileManager,
                      const std::optional<LargeOldPlan> &largeOldPlan);

} // namespace SorrelScanning
