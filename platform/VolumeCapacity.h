#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace SorrelPlatform {

// The capacity of the volume that holds a path, in bytes. A value the volume does not give is
// absent.
struct VolumeCapacity
{
    std::optional<std::int64_t> totalBytes{};
    // The space an unprivileged user may still fill (blocks reserved for root excluded).
    std::optional<std::int64_t> availableBytes{};

    friend bool operator==(const VolumeCapacity &, const VolumeCapacity &) = default;
};

// Reads the capacity of the volume that holds `path` (statvfs); nullopt when it cannot be
// read. Any thread; never throws.
std::optional<VolumeCapacity> volumeCapacity(const std::filesystem::path &path);

// The space available to the user on the volume of the home folder; nullopt, never 0, when
// it cannot be read.
std::optional<std::int64_t> availableDiskSpaceOfHome();

// Whether the system runs in a low-power mode. Linux has no such mode: always false.
bool lowPowerModeEnabled();

} // namespace SorrelPlatform
