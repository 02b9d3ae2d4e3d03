#pragma once

#include "core/Progress.h"
#include "core/Timestamp.h"
#include "platform/FileFacts.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace SorrelDuplicates {

// The files a listing found, in listing order, with the size and modification time the listing
// read. Stored compactly (each folder's path once, the names in one block, 32 bytes a file
// besides), since a search may hold hundreds of thousands of them.
class CandidateList final
{
public:
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    std::filesystem::path path(std::size_t index) const;
    std::string_view name(std::size_t index) const;
    std::int64_t fileSize(std::size_t index) const { return m_entries[index].size; }
    std::optional<SorrelCore::Timestamp> modifiedAt(std::size_t index) const;

    // Appends a file whose path is folderPrefix followed by name.
    void add(std::string_view folderPrefix, std::string_view name, std::int64_t size,
             std::optional<SorrelCore::Timestamp> modifiedAt);
    // Gives back the room kept for files still to come (up to as much again as is held), once
    // the list is complete: it is kept through the whole search.
    void shrinkToFit();

private:
    struct Entry
    {
        std::uint64_t nameOffset;
        std::uint32_t folder;
        std::uint16_t nameLength;
        bool hasModifiedAt;
        std::int64_t size;
        std::int64_t modifiedAtNanoseconds;
    };
    std::vector<Entry> m_entries;
    std::vector<std::string> m_folders;
    std::string m_names;
};

// Decides, from its name and facts, whether a visible regular file is wanted. Called from
// several threads at once.
using ListingFilter =
    std::function<bool(std::string_view name, const SorrelPlatform::FileFacts &facts)>;

// The listing shared by the duplicate and photo searches. Walks each root in the given order
// (links not followed, each folder's entries in byte order of their names), leaving out
// hidden entries and everything inside hidden folders, and never entering packages or
// excluded folders (nor taking an entry that is one). Returns every regular file that
// `wanted` accepts and that is not a cloud-only placeholder, in listing order, reporting after
// each one: units = files so far, no total, label = its name. A root that cannot be listed
// contributes nothing. When roots overlap, a file reached through two of them is listed once;
// a file with several names (hard links) is listed once, under the first of them in listing
// order, so that two names of one file are never taken for two copies.
// Never throws by itself and does not stop early.
CandidateList listCandidateFiles(const std::vector<std::filesystem::path> &roots,
                                 const std::set<std::filesystem::path> &excludedPaths,
                                 const ListingFilter &wanted,
                                 const SorrelCore::OperationProgressCallback &progress);

} // namespace SorrelDuplicates
