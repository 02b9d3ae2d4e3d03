#include "duplicates/CandidateListing.h"

#include "core/ExclusionMatching.h"
#include "platform/DirectoryWalker.h"

#include <string>
#include <unordered_set>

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

std::vector<ListedFile> listCandidateFiles(const std::vector<std::filesystem::path> &roots,
                                           const std::set<std::filesystem::path> &excludedPaths,
                                           const ListingFilter &wanted,
                                           const SorrelCore::OperationProgressCallback &progress)
{
    std::vector<ListedFile> files;
    const bool deduplicate = rootsOverlap(roots);
    std::unordered_set<std::string> seen;
    const SorrelPlatform::WalkOptions options{.skipHidden = true, .sorted = true};

    for (const auto &root : roots) {
        SorrelPlatform::walkDirectory(root, options, [&](const SorrelPlatform::WalkEntry &entry) {
            if (SorrelCore::isPackage(entry.path) ||
                SorrelCore::ExclusionMatching::isExcluded(entry.path, excludedPaths))
                return SorrelPlatform::WalkAction::skipChildren;
            if (!entry.facts.isRegular() || !wanted(entry.name, entry.facts) ||
                SorrelCore::isCloudOnly(entry.path))
                return SorrelPlatform::WalkAction::proceed;
            if (deduplicate &&
                !seen.insert(SorrelCore::ExclusionMatching::standardizedPath(entry.path)).second)
                return SorrelPlatform::WalkAction::proceed;
            files.push_back(
                ListedFile{entry.path, entry.facts.logicalSize, entry.facts.modifiedAt});
            if (progress)
                progress({static_cast<std::int64_t>(files.size()), std::nullopt,
                          std::string(entry.name)});
            return SorrelPlatform::WalkAction::proceed;
        });
    }
    return files;
}

} // namespace SorrelDuplicates
