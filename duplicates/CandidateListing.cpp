#include "duplicates/CandidateListing.h"

#include "core/ExclusionMatching.h"
#include "platform/HardLinkTally.h"
#include "platform/ParallelWalk.h"

#include <chrono>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

namespace SorrelDuplicates {

namespace {

// True when one root lies inside (or is) another, so that a file could be listed twice.
bool rootsOverlap(const std::vector<std::filesystem::path> &roots)
{
    for (std::size_t i = 0; i < roots.size(); ++i) {
        for (std::size_t j = 0; j < roots.size(); ++j) {
            if (i != j && SorrelCore::ExclusionMatching::isExcluded(roots[i], {roots[j]}))
                return true;
        }
    }
    return false;
}

} // namespace

std::filesystem::path CandidateList::path(std::size_t index) const
{
    const Entry &entry = m_entries[index];
    std::string text = m_folders[entry.folder];
    text.append(name(index));
    return std::filesystem::path(std::move(text));
}

std::string_view CandidateList::name(std::size_t index) const
{
    const Entry &entry = m_entries[index];
    return std::string_view(m_names).substr(entry.nameOffset, entry.nameLength);
}

std::optional<SorrelCore::Timestamp> CandidateList::modifiedAt(std::size_t index) const
{
    const Entry &entry = m_entries[index];
    if (!entry.hasModifiedAt)
        return std::nullopt;
    return SorrelCore::Timestamp(std::chrono::duration_cast<SorrelCore::Timestamp::duration>(
        std::chrono::nanoseconds(entry.modifiedAtNanoseconds)));
}

void CandidateList::add(std::string_view folderPrefix, std::string_view name, std::int64_t size,
                        std::optional<SorrelCore::Timestamp> modifiedAt)
{
    if (m_folders.empty() || m_folders.back() != folderPrefix)
        m_folders.emplace_back(folderPrefix);
    m_entries.push_back(Entry{
        .nameOffset = m_names.size(),
        .folder = static_cast<std::uint32_t>(m_folders.size() - 1),
        .nameLength = static_cast<std::uint16_t>(name.size()),
        .hasModifiedAt = modifiedAt.has_value(),
        .size = size,
        .modifiedAtNanoseconds = modifiedAt ? std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                  modifiedAt->time_since_epoch())
                                                  .count()
                                            : 0,
    });
    m_names.append(name);
}

void CandidateList::shrinkToFit()
{
    m_entries.shrink_to_fit();
    m_folders.shrink_to_fit();
    m_names.shrink_to_fit();
}

namespace {

// The wanted files of one folder of the walk, in walk order.
struct FolderFiles
{
    struct File
    {
        std::size_t nameOffset;
        std::size_t nameLength;
        std::int64_t size;
        std::optional<SorrelCore::Timestamp> modifiedAt;
        // Of one of several names of a file (hard links): the file's identity; else nothing.
        std::optional<std::pair<std::uint64_t, std::uint64_t>> deviceAndInode;
    };
    std::string folder; // as the walk names its entries, ending with a separator
    std::string names;
    std::vector<File> files;

    std::string_view name(const File &file) const
    {
        return std::string_view(names).substr(file.nameOffset, file.nameLength);
    }
};

} // namespace

CandidateList listCandidateFiles(const std::vector<std::filesystem::path> &roots,
                                 const std::set<std::filesystem::path> &excludedPaths,
                                 const ListingFilter &wanted,
                                 const SorrelCore::OperationProgressCallback &progress)
{
    CandidateList files;
    const bool deduplicate = rootsOverlap(roots);
    std::unordered_set<std::string> seen;
    // The files of several names listed so far: their first name in listing order stands for
    // them, so no file is ever a copy of itself.
    std::set<std::pair<std::uint64_t, std::uint64_t>> namedFiles;
    // A chosen folder that is itself a link is searched through the link. Folders are read on
    // several threads and their files taken in the order of one walk.
    const SorrelPlatform::ParallelWalkOptions options{
        .walk = {.skipHidden = true, .sorted = true, .maxDepth = -1, .followRootLink = true},
        .threads = 0};
    const std::function<SorrelPlatform::WalkAction(const SorrelPlatform::WalkEntry &,
                                                   FolderFiles &)>
        examine = [&](const SorrelPlatform::WalkEntry &entry, FolderFiles &found) {
            if (SorrelCore::isPackageName(entry.name) ||
                (!excludedPaths.empty() &&
                 SorrelCore::ExclusionMatching::isExcluded(entry.path(), excludedPaths)))
                return SorrelPlatform::WalkAction::skipChildren;
            if (!entry.facts.isRegular() || !wanted(entry.name, entry.facts) ||
                SorrelCore::isCloudOnly(entry.path()))
                return SorrelPlatform::WalkAction::proceed;
            // A name longer than a file system allows (255 bytes) cannot occur; the folder part
            // is what precedes the name in the walker's path.
            const std::string_view full = entry.pathText;
            if (entry.name.size() > full.size() || entry.name.size() > 0xffff)
                return SorrelPlatform::WalkAction::proceed;
            if (found.files.empty())
                found.folder = full.substr(0, full.size() - entry.name.size());
            found.files.push_back(
                {.nameOffset = found.names.size(),
                 .nameLength = entry.name.size(),
                 .size = entry.facts.logicalSize,
                 .modifiedAt = entry.facts.modifiedAt,
                 .deviceAndInode =
                     SorrelPlatform::isOneOfSeveralNames(entry.facts)
                         ? std::optional(std::pair(entry.facts.device, entry.facts.inode))
                         : std::nullopt});
            found.names.append(entry.name);
            return SorrelPlatform::WalkAction::proceed;
        };
    const std::function<bool(FolderFiles &)> take = [&](FolderFiles &found) {
        for (const FolderFiles::File &file : found.files) {
            const std::string_view name = found.name(file);
            if (file.deviceAndInode && !namedFiles.insert(*file.deviceAndInode).second)
                continue;
            if (deduplicate) {
                std::string path = found.folder;
                path.append(name);
                if (!seen.insert(SorrelCore::ExclusionMatching::standardizedPath(path)).second)
                    continue;
            }
            files.add(found.folder, name, file.size, file.modifiedAt);
            if (progress)
                progress(
                    {static_cast<std::int64_t>(files.size()), std::nullopt, std::string(name)});
        }
        return true;
    };
    for (const auto &root : roots)
        SorrelPlatform::walkInOrder<FolderFiles>(root, options, examine, take);
    files.shrinkToFit();
    return files;
}

} // namespace SorrelDuplicates
