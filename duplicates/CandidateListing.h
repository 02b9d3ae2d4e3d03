#pragma once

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
// excluded folders (nor taking an entry that is one). It hands `take` every regular file that
// `wanted` accepts and that is not a cloud-only placeholder, in listing order. A root that
// cannot be listed contributes nothing. When roots overlap, a file reached through two of
// them is handed over once. Never throws by itself and does not stop early.
void listCandidateFiles(const std::vector<std::filesystem::path> &roots,
                        const std::set<std::filesystem::path> &excludedPaths,
                        const ListingFilter &wanted,
                        const std::function<void(ListedFile &&)> &take);

} // namespace SorrelDuplicates
