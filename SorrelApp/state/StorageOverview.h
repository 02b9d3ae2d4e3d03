#pragma once

#include "platform/VolumeCapacity.h"

#include <cstdint>
#include <optional>

namespace SorrelApp {

// The capacity of the volume that holds the user's home folder, as the dashboard shows it.
struct StorageOverview
{
    std::int64_t totalBytes = 0;
    std::int64_t availableBytes = 0;

    // Reads the home volume now; nullopt when it cannot be read or lacks either value.
    // Any thread.
    static std::optional<StorageOverview> current();

    // The overview of a volume reading: nullopt when the reading is absent or lacks either
    // value.
    static std::optional<StorageOverview>
    from(const std::optional<SorrelPlatform::VolumeCapacity> &capacity);

    friend bool operator==(const StorageOverview &, const StorageOverview &) = default;
};

} // namespace SorrelApp
