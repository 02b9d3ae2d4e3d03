#include "duplicates/DefaultDuplicateEngine.h"

#include "core/Errors.h"
#include "core/OrderedParallel.h"
#include "duplicates/CandidateListing.h"
#include "duplicates/FileHasher.h"
#include "duplicates/OldestModifiedKeepRule.h"
#include "platform/Sha256.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace SorrelDuplicates {

namespace {

using Index = std::uint32_t;
using Lists = std::vector<std::vector<Index>>;
using DigestKey = std::array<std::uint8_t, 32>;

// Keys computed ahead of their turn, per thread. A key is a few bytes, so thousands may wait
// while one member's read waits on the disk, rather than every thread soon waiting for it too.
constexpr std::size_t keysAheadPerThread = 512;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The 32 bytes of a digest text, so that the digest tables keep 32 bytes a file rather than a
// string. A text that is not 64 lower-case hexadecimal characters (a hasher of another kind)
// is keyed by its own SHA-256, which keeps distinct texts apart.
DigestKey keyOf(const std::string &text)
{
    DigestKey key{};
    bool valid = text.size() == 64;
    for (std::size_t i = 0; valid && i < key.size(); ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        valid = high >= 0 && low >= 0;
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return valid ? key : keyOf(SorrelPlatform::sha256Hex(text));
}

// A member of a stage with the key it was given.
template <typename Key>
struct Keyed
{
    Key key;
    Index candidate;
    Index order; // position in the stage, which keeps each key's members in stage order
};
using Digested = Keyed<DigestKey>;

// Sorts keyed members by key, each key's members in stage order, and keeps only the keys shared
// by two or more.
template <typename Key>
void keepSharedKeys(std::vector<Keyed<Key>> &keyed)
{
    std::sort(keyed.begin(), keyed.end(), [](const Keyed<Key> &a, const Keyed<Key> &b) {
        return a.key != b.key ? a.key < b.key : a.order < b.order;
    });
    std::size_t kept = 0;
    for (std::size_t start = 0; start < keyed.size();) {
        std::size_t end = start + 1;
        while (end < keyed.size() && keyed[end].key == keyed[start].key)
            ++end;
        if (end - start >= 2) {
            for (std::size_t k = start; k < end; ++k)
                keyed[kept++] = keyed[k];
        }
        start = end;
    }
    keyed.resize(kept);
    keyed.shrink_to_fit();
}

// One stage over lists of candidates: the lists are checked for cancellation one by one, every
// member counts one unit whether or not it could be read, and the members are regrouped by key
// alone (not by list). Returns the members of every key shared by two or more, each run of
// equal keys in stage order. The keys are computed ahead on several threads; the checks, the
// reports and the regrouping happen here, in stage order.
template <typename Key, typename KeyFor>
std::vector<Keyed<Key>> regroupByKey(const Lists &lists, const CandidateList &candidates,
                                     const SorrelCore::OperationProgressCallback &progress,
                                     const std::stop_token &stop, const KeyFor &keyFor)
{
    std::vector<Index> members;
    std::vector<bool> startsList;
    for (const auto &list : lists) {
        for (std::size_t k = 0; k < list.size(); ++k) {
            members.push_back(list[k]);
            startsList.push_back(k == 0);
        }
    }
    const auto total = static_cast<std::int64_t>(members.size());

    // A search cancelled before the stage reads nothing; later lists may have been read ahead
    // by the time their check throws, which changes nothing that the caller sees.
    if (!members.empty() && stop.stop_requested())
        throw SorrelCore::CancellationError();
    std::vector<Keyed<Key>> keyed;
    keyed.reserve(members.size());
    // Hashing what is read keeps the processors busier than the reads do: it takes them all.
    SorrelCore::computeInOrder<std::optional<Key>>(
        members.size(), SorrelCore::fileReadingThreads(members.size(), 8),
        [&](std::size_t i) { return keyFor(members[i]); },
        [&](std::size_t i, std::optional<Key> &&key) {
            if (startsList[i] && stop.stop_requested())
                throw SorrelCore::CancellationError();
            if (key)
                keyed.push_back({*key, members[i], static_cast<Index>(keyed.size())});
            if (progress)
                progress({static_cast<std::int64_t>(i) + 1, total,
                          std::string(candidates.name(members[i]))});
        },
        keysAheadPerThread);
    keepSharedKeys(keyed);
    return keyed;
}

// The partial stage's result from members keyed by the fingerprint of the bytes that their
// partial digests cover: only members that share a fingerprint are digested (in parallel,
// without reports, as the fingerprinting pass gave them), since a member whose bytes no other
// member has cannot share their digest either. So this gives the runs, and the members in them,
// that digesting every member would have given.
template <typename Digest>
std::vector<Digested> digestSharedFingerprints(std::vector<Keyed<std::uint64_t>> shared,
                                               const Digest &digest)
{
    std::sort(shared.begin(), shared.end(),
              [](const auto &a, const auto &b) { return a.order < b.order; });
    std::vector<std::optional<DigestKey>> keys(shared.size());
    SorrelCore::forEachInParallel(shared.size(), SorrelCore::fileReadingThreads(shared.size(), 8),
                                  [&](std::size_t i) { keys[i] = digest(shared[i].candidate); });
    std::vector<Digested> digested;
    digested.reserve(shared.size());
    for (std::size_t i = 0; i < shared.size(); ++i) {
        if (keys[i])
            digested.push_back(
                {*keys[i], shared[i].candidate, static_cast<Index>(digested.size())});
    }
    keepSharedKeys(digested);
    return digested;
}

// Calls visit(first, last) for each run of equal keys.
template <typename Visit>
void forEachRun(const std::vector<Digested> &runs, const Visit &visit)
{
    for (std::size_t start = 0; start < runs.size();) {
        std::size_t end = start + 1;
        while (end < runs.size() && runs[end].key == runs[start].key)
            ++end;
        visit(start, end);
        start = end;
    }
}

} // namespace

DefaultDuplicateEngine::DefaultDuplicateEngine(
    SorrelCore::ExcludedPathsProvider excludedPathsProvider, KeepRule keepRule,
    PartialHasher partialHasher, FullHasher fullHasher)
    : m_excludedPathsProvider(std::move(excludedPathsProvider)),
      m_keepRule(keepRule ? std::move(keepRule) : KeepRule(oldestModifiedKeepRule)),
      m_partialHasherIsFileHasher(!partialHasher),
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
    const CandidateList candidates = listCandidateFiles(
        roots, excluded,
        [](std::string_view, const SorrelPlatform::FileFacts &facts) {
            return facts.logicalSize >= 1;
        },
        progress);
    if (candidates.size() < 2)
        return {};

    // Size buckets, in increasing size, each in candidate order.
    Lists buckets;
    {
        std::vector<std::pair<std::int64_t, Index>> bySize;
        bySize.reserve(candidates.size());
        for (Index i = 0; i < candidates.size(); ++i)
            bySize.emplace_back(candidates.fileSize(i), i);
        std::sort(bySize.begin(), bySize.end());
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
    }
    if (buckets.empty())
        return {};

    const auto partialDigest = [&](Index index) -> std::optional<DigestKey> {
        try {
            return keyOf(m_partialHasher(candidates.path(index), FileHasher::partialByteCount));
        } catch (...) {
            return std::nullopt;
        }
    };
    std::vector<Digested> partial;
    if (m_partialHasherIsFileHasher) {
        // Most members share their first bytes with no other member; a fingerprint of those
        // bytes, far cheaper than their digest, spares digesting them.
        partial = digestSharedFingerprints(
            regroupByKey<std::uint64_t>(
                buckets, candidates, progress, stop,
                [&](Index index) -> std::optional<std::uint64_t> {
                    try {
                        return FileHasher::fingerprint(FileHasher::readPrefix(
                            candidates.path(index), FileHasher::partialByteCount));
                    } catch (...) {
                        return std::nullopt;
                    }
                }),
            partialDigest);
    } else {
        partial = regroupByKey<DigestKey>(buckets, candidates, progress, stop, partialDigest);
    }
    Lists().swap(buckets);
    if (partial.empty())
        return {};

    // A file no longer than the partial span is wholly covered by its partial digest, which
    // then serves as its full digest and spares a second read.
    Lists partialLists;
    std::vector<std::pair<Index, DigestKey>> wholeByCandidate;
    forEachRun(partial, [&](std::size_t first, std::size_t last) {
        auto &list = partialLists.emplace_back();
        for (std::size_t k = first; k < last; ++k) {
            list.push_back(partial[k].candidate);
            if (candidates.fileSize(partial[k].candidate) <=
                static_cast<std::int64_t>(FileHasher::partialByteCount))
                wholeByCandidate.emplace_back(partial[k].candidate, partial[k].key);
        }
    });
    std::sort(wholeByCandidate.begin(), wholeByCandidate.end());

    const auto full = regroupByKey<DigestKey>(
        partialLists, candidates, progress, stop, [&](Index index) -> std::optional<DigestKey> {
            const auto known =
                std::lower_bound(wholeByCandidate.begin(), wholeByCandidate.end(), index,
                                 [](const std::pair<Index, DigestKey> &entry, Index value) {
                                     return entry.first < value;
                                 });
            if (known != wholeByCandidate.end() && known->first == index)
                return known->second;
            try {
                return keyOf(m_fullHasher(candidates.path(index), stop));
            } catch (const SorrelCore::CancellationError &) {
                throw;
            } catch (...) {
                return std::nullopt;
            }
        });

    std::vector<SorrelCore::DuplicateGroup> groups;
    forEachRun(full, [&](std::size_t first, std::size_t last) {
        const std::string reason =
            "Duplicate \u2014 " + std::to_string(last - first) + " identical copies found";
        std::vector<SorrelCore::ScanItem> items;
        items.reserve(last - first);
        for (std::size_t k = first; k < last; ++k) {
            const Index index = full[k].candidate;
            items.push_back(SorrelCore::ScanItem{
                .id = SorrelCore::Uuid::generate(),
                .path = candidates.path(index),
                .displayName = std::string(candidates.name(index)),
                .sizeBytes = candidates.fileSize(index),
                .categoryID = "duplicate-files",
                .riskLevel = SorrelCore::CleanupRiskLevel::review,
                .reason = reason,
                .discoveredAt = SorrelCore::now(),
                .relatedBundleID = std::nullopt,
                .lastModifiedAt = candidates.modifiedAt(index),
                .lastOpenedAt = std::nullopt,
            });
        }
        const SorrelCore::Uuid keep = m_keepRule(items);
        groups.emplace_back(SorrelCore::Uuid::generate(), std::move(items),
                            SorrelCore::DuplicateMatchMethod::fullContentHash, keep);
    });
    return groups;
}

} // namespace SorrelDuplicates
