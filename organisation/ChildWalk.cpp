#include "organisation/ChildWalk.h"

#include "core/Errors.h"

namespace SorrelOrganisation {

void examineChildren(const std::vector<SorrelPlatform::DirectoryEntry> &children,
                     const SorrelCore::OperationProgressCallback &progress, std::stop_token stop,
                     const std::function<void(const SorrelPlatform::DirectoryEntry &)> &examine)
{
    const auto total = static_cast<std::int64_t>(children.size());
    std::int64_t examined = 0;
    for (const auto &child : children) {
        if (stop.stop_requested())
            throw SorrelCore::ScanCancelledError();
        examine(child);
        ++examined;
        if (progress) {
            progress(
                {.unitsCompleted = examined, .totalUnits = total, .currentItemLabel = child.name});
        }
    }
}

} // namespace SorrelOrganisation
