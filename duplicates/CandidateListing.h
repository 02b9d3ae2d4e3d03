#pragma once

#include "core/Progress.h"
#include "core/Timestamp.h"
#include "platform/FileFacts.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace SorrelDuplicates {

// The folders the user excluded. The engines call it once at the start of each search, on the
// searching thread: a caller whose set lives on the GUI thread hands over a function that
// fetches it from there.
using ExcludedPathsProvider = std::function<std::set<std::filesystem::path>()>;

// One file that passed the listing filters.
struct ListedFile
{
    std::filesystem::path path;
    std::int64_t size = 0; // logical length
    std::optional<SorrelCore::Timestamp> modifiedAt;
};

// Decides, from its name and facts, whether a visible regular file is wanted.
using ListingFilter =
    std::function<bool(std::string_view name, const SorrelPlatform::FileFacts &facts)>;

// The listing shared by the duplicate and photo searches. Walks each root in the given order
// (links not followed, each folder's entries in byte order of their names), leaving out
// hidden entries and everything inside hidden folders, and never entering packages or
// excluded folders (nor taking an entry that is one). Returns every regular file that
// `wanted` accepts and that is not a cloud-only placeholder, in listing order, reporting after
// each one: units = files so far, no total, label = its name. A root that cannot be listed
// contributes nothing. When roots overlap, a file reached through two of them is listed once.
// Never throws by itself and does not stop early.
std::vector<ListedFile> listCandidateFiles(const std::vector<std::filesystem::path> &roots,
                                           const std::set<std::filesystem::path> &excludedPaths,
                                           const ListingFilter &wanted,
                                           const SorrelCore::OperationProgressCallback &progress);

} // namespace SorrelDuplicates
