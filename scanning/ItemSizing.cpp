#include "scanning/ItemSizing.h"

#include <atomic>

#include "core/DisplayText.h"
#include "core/Errors.h"
#include "platform/ParallelWalk.h"
#include "scanning/TargetScan.h"

namespace SorrelScanning {

using SorrelPlatform::WalkAction;
using SorrelPlatform::WalkEntry;

std::int64_t sizeOnDisk(const SorrelPlatform::FileFacts &facts)
{
    return facts.allocatedSize;
}

std::int64_t itemSize(const std::filesystem::path &path, const FileManager &fileManager,
                      const std::function<bool()> &isCancelled)
{
    const auto facts = fileManager.fileFacts(path);
    if (!facts)
        return 0;
    if (!facts->isDirectory())
        return sizeOnDisk(*facts);

    // Folders are read on several threads; the query is asked at every entry, on any of them.
    std::int64_t total = 0;
    std::atomic<bool> cancelled = false;
    SorrelPlatform::walkInAnyOrder<std::int64_t>(
        path,
        SorrelPlatform::ParallelWalkOptions{.walk = {.skipHidden = true},
                                            .threads = fileManager.measuringThreads},
        [&](const WalkEntry &entry, std::int64_t &sum) {
            if (isCancelled && isCancelled()) {
                cancelled = true;
                return WalkAction::stop;
            }
            if (!entry.facts.isDirectory())
                sum += sizeOnDisk(entry.facts);
            return WalkAction::proceed;
        },
        [&total](std::int64_t &sum) {
            total += sum;
            return true;
        });
    if (cancelled)
        throw SorrelCore::ScanCancelledError();
    return total;
}

std::string lastComponent(const std::filesystem::path &path)
{
    std::string_view text = path.native();
    while (text.size() > 1 && text.back() == '/')
        text.remove_suffix(1);
    const auto slash = text.rfind('/');
    return std::string(
        slash == std::string_view::npos || text.size() == 1 ? text : text.substr(slash + 1));
}

std::vector<SorrelCore::ScanItem>
scanTopLevelChildren(const std::vector<std::filesystem::path> &roots, const std::string &categoryID,
                     SorrelCore::CleanupRiskLevel riskLevel, const std::string &baseReason,
                     const std::set<std::filesystem::path> &excludedPaths,
                     const std::function<bool()> &isCancelled, const FileManager &fileManager,
                     const SorrelCore::ScanProgressCallback &progress)
{
    std::vector<ScanTarget> entries;
    for (const auto &root : roots) {
        if (isCancelled && isCancelled())
            throw SorrelCore::ScanCancelledError();
        if (!fileManager.fileFacts(root))
            continue;
        // Named below the root as given, whatever form the listing used.
        for (const auto &entry : fileManager.listDirectory(root, true))
            entries.push_back({root / entry.name, entry.name});
    }
    return scanTargets(
        entries, categoryID, riskLevel,
        [&baseReason](const ScanTarget &, std::int64_t size) {
            return baseReason + " — " + SorrelCore::byteCountText(size);
        },
        excludedPaths, isCancelled, fileManager, progress);
}

} // namespace SorrelScanning
