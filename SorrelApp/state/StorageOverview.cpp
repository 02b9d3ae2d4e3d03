/*
 * Reduces a volume reading to two plain byte counts: current() passes the home volume's reading to
 * from(), which refuses a partial one so that a missing value never appears as 0 bytes.
 */
#include "SorrelApp/state/StorageOverview.h"

#include "platform/Paths.h"

namespace SorrelApp {

std::optional<StorageOverview> StorageOverview::current()
{
    return from(SorrelPlatform::volumeCapacity(SorrelPlatform::homeDirectory()));
}

std::optional<StorageOverview>
StorageOverview::from(const std::optional<SorrelPlatform::VolumeCapacity> &capacity)
{
    if (!capacity || !capacity->totalBytes || !capacity->availableBytes)
        return std::nullopt;
    return StorageOverview{.totalBytes = *capacity->totalBytes,
                           .availableBytes = *capacity->availableBytes};
}

} // namespace SorrelApp
