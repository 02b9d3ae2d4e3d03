#pragma once

#include "core/DuplicateEngine.h"
#include "core/DuplicateGroup.h"
#include "core/ExclusionMatching.h"
#include "core/ScanItem.h"
#include "core/Uuid.h"
#include "duplicates/CandidateListing.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace SorrelDuplicates {

// Finds files whose contents are byte-for-byte identical, narrowing the field in three
// stages so that most files are never read: equal size, then an equal SHA-256 of the first
// 4,096 bytes, then an equal SHA-256 of the whole content. Only the last stage makes a group.
// Holds no state between calls; several searches may run at once on different threads.
class DefaultDuplicateEngine final : public SorrelCore::DuplicateEngine
{
public:
    // Picks the member to keep among the items of one group (two or more).
    using KeepRule = std::function<SorrelCore::Uuid(const std::vector<SorrelCore::ScanItem> &)>;
    // The two digests; each throws when the file cannot be read (see FileHasher). The full
    // digest throws SorrelCore::CancellationError when its stop token is triggered.
    using PartialHasher = std::function<std::string(const std::filesystem::path &, std::size_t)>;
    using FullHasher = std::function<std::string(const std::filesystem::path &, std::stop_token)>;

    explicit DefaultDuplicateEngine(SorrelCore::ExcludedPathsProvider excludedPathsProvider = {},
                                    KeepRule keepRule = {}, PartialHasher partialHasher = {},
                                    FullHasher fullHasher = {});

    using SorrelCore::DuplicateEngine::findDuplicates;

    // Progress: one report per listed candidate (no total), then one per file of the partial
    // stage (total T1) and one per file of the full stage (total T2), each stage counting from
    // 1. Cancellation is tested before each size bucket and each partial-digest list, and
    // between the blocks of every whole-file read, never during the listing; it throws
    // SorrelCore::CancellationError. Files that cannot be read
    // drop out silently. Groups come in no defined order; members in listing order.
    std::vector<SorrelCore::DuplicateGroup>
    findDuplicates(const std::vector<std::filesystem::path> &roots,
                   const SorrelCore::OperationProgressCallback &progress,
                   std::stop_token stop = {}) const override;

private:
    SorrelCore::ExcludedPathsProvider m_excludedPathsProvider;
    KeepRule m_keepRule;
    // With FileHasher's partial digest, the bytes it covers can be fingerprinted first.
    bool m_partialHasherIsFileHasher;
    PartialHasher m_partialHasher;
    FullHasher m_fullHasher;
};

} // namespace SorrelDuplicates
