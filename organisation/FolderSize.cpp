#include "organisation/FolderSize.h"

#include "core/TimeBoundedExecution.h"
#include "platform/DirectoryWalker.h"

namespace SorrelOrganisation {

std::int64_t visibleFolderSize(const std::filesystem::path &folder, std::stop_token stop)
{
    std::int64_t total = 0;
    SorrelPlatform::walkDirectory(
        folder, SorrelPlatform::WalkOptions{.skipHidden = true, .sorted = false, .maxDepth = -1},
        [&total](const SorrelPlatform::WalkEntry &entry) {
            // An lstat always reports the allocated size, so the logical size is never needed
            // as a stand-in here.
            if (!entry.facts.isDirectory())
                total += entry.facts.allocatedSize;
            return SorrelPlatform::WalkAction::proceed;
        },
        std::move(stop));
    return total;
}

std::int64_t measureFolderWithin(const FolderMeasure &measure, const std::filesystem::path &folder,
                                 double limitSeconds)
{
    std::stop_source abandon;
    const auto measured = SorrelCore::TimeBoundedExecution::run(
        limitSeconds,
        [measure, folder, token = abandon.get_token()] { return measure(folder, token); });
    if (!measured)
        abandon.request_stop();
    return measured.value_or(0);
}

} // namespace SorrelOrganisation
