#include "duplicates/DefaultDuplicateEngine.h"

#include "core/Errors.h"
#include "duplicates/CandidateListing.h"
#include "duplicates/FileHasher.h"
#include "duplicates/OldestModifiedKeepRule.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

namespace SorrelDuplicates {

namespace {

using Index = std::uint32_t;
using Lists = std::vector<std::vector<Index>>;

std::string lastComponent(const std::filesystem::path &path)
{
    return path.filename().string();
}

// Runs one digest stage over lists of candidates: the lists are checked for cancellation one
// by one, every member counts one unit whether or not it could be read, and the members are
// regrouped by digest alone (not by list). Returns the digest lists of two or more members.
template <typename Digest>
Lists regroupByDigest(const Lists &lists, const std::vector<ListedFile> &candidates,
                      const SorrelCore::OperationProgressCallback &progress,
                      const std::stop_token &stop, const Digest &digest)
{
    std::int64_t total = 0;
    for (const auto &list : lists)
        total += static_cast<std::int64_t>(list.size());

    std::unordered_map<std::string, std::vector<Index>> table;
    std::int64_t done = 0;
    for (const auto &list : lists) {
        if (stop.stop_requested())
            throw SorrelCore::CancellationError();
        for (const Index index : list) {
            ++done;
            if (auto text = digest(index))
                table[std::move(*text)].push_back(index);
            if (progress)
                progress({done, total, lastComponent(candidates[index].path)});
        }
    }

    Lists kept;
    for (auto &entry : table) {
        if (entry.second.size() >= 2)
            kept.push_back(std::move(entry.second));
    }
    return kept;
}

} // namespace

DefaultDuplicateEngine::DefaultDuplicateEngine(ExcludedPathsProvider excludedPathsProvider,
                                               KeepRule keepRule, PartialHasher partialHasher,
                                               FullHasher fullHasher)
    : m_excludedPathsProvider(std::move(excludedPathsProvider)),
      m_keepRule(keepRule ? std::move(keepRule) : KeepRule(oldestModifiedKeepRule)),
      m_partialHasher(partialHasher ? std::move(partialHasher)
                                    : PartialHasher(FileHasher::partialHash)),
      m_fullHasher(fullHasher ? std::move(fullHasher) : FullHasher(FileHasher::fullHash))
{}

std::vector<SorrelCore::DuplicateGroup>
DefaultDuplicateEngine::findDuplicates(const std::vector<std::filesystem::path> &roots,
                                       const SorrelCore::OperationProgressCallback &progress,
                                       std::stop_token stop) const
{
    const auto excluded =
        m_excludedPathsProvider ? m_excludedPathsProvider() : std::set<std::filesystem::path>{};

    // Listing: sizes and times come from the walk, so a file alone in its size is never opened.
    const std::vector<ListedFile> candidates = listCandidateFiles(
        roots, excluded,
        [](std::string_view, const SorrelPlatform::FileFacts &facts) {
            return facts.logicalSize >= 1;
        },
        progress);
    if (candidates.size() < 2)
        return {};

    // Size buckets: sorting (size, index) pairs keeps each bucket in candidate order and costs
    // 16 bytes per file, where a hash table of lists would cost several times that.
    std::vector<std::pair<std::int64_t, Index>> bySize;
    bySize.reserve(candidates.size());
    for (Index i = 0; i < candidates.size(); ++i)
        bySize.emplace_back(candidates[i].size, i);
    std::sort(bySize.begin(), bySize.end());
    Lists buckets;
    for (std::size_t start = 0; start < bySize.size();) {
        std::size_t end = start + 1;
        while (end < bySize.size() && bySize[end].first == bySize[start].first)
            ++end;
        if (end - start >= 2) {
            auto &bucket = buckets.emplace_back();
            for (std::size_t k = start; k < end; ++k)
                bucket.push_back(bySize[k].second);
        }
        start = end;
    }
    bySize.clear();
    bySize.shrink_to_fit();
    if (buckets.empty())
        return {};

    // A file no longer than the partial span is wholly covered by its partial digest, which
    // then serves as its full digest too and spares a second read.
    std::unordered_map<Index, std::string> wholeFileDigests;
    const auto partialLists = regroupByDigest(
        buckets, candidates, progress, stop, [&](Index index) -> std::optional<std::string> {
            try {
                auto text = m_partialHasher(candidates[index].path, FileHasher::partialByteCount);
                if (candidates[index].size <=
                    static_cast<std::int64_t>(FileHasher::partialByteCount))
                    wholeFileDigests.emplace(index, text);
                return text;
            } catch (const std::exception &) {
                return std::nullopt;
            }
        });
    buckets.clear();
    if (partialLists.empty())
        return {};

    const auto fullLists = regroupByDigest(
        partialLists, candidates, progress, stop, [&](Index index) -> std::optional<std::string> {
            if (const auto known = wholeFileDigests.find(index); known != wholeFileDigests.end())
                return known->second;
            try {
                return m_fullHasher(candidates[index].path);
            } catch (const std::exception &) {
                return std::nullopt;
            }
        });

    std::vector<SorrelCore::DuplicateGroup> groups;
    groups.reserve(fullLists.size());
    for (const auto &list : fullLists) {
        const std::string reason =
            "Duplicate \u2014 " + std::to_string(list.size()) + " identical copies found";
        std::vector<SorrelCore::ScanItem> items;
        items.reserve(list.size());
        for (const Index index : list) {
            const ListedFile &file = candidates[index];
            items.push_back(SorrelCore::ScanItem{
                .id = SorrelCore::Uuid::generate(),
                .path = file.path,
                .displayName = lastComponent(file.path),
                .sizeBytes = file.size,
                .categoryID = "duplicate-files",
                .riskLevel = SorrelCore::CleanupRiskLevel::review,
                .reason = reason,
                .discoveredAt = SorrelCore::now(),
                .relatedBundleID = std::nullopt,
                .lastModifiedAt = file.modifiedAt,
                .lastOpenedAt = std::nullopt,
            });
        }
        const SorrelCore::Uuid keep = m_keepRule(items);
        groups.emplace_back(SorrelCore::Uuid::generate(), std::move(items),
                            SorrelCore::DuplicateMatchMethod::fullContentHash, keep);
    }
    return groups;
}

} // namespace SorrelDuplicates
