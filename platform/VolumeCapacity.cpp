#include "platform/VolumeCapacity.h"

#include "platform/Paths.h"

#include <limits>

#include <sys/statvfs.h>

namespace SorrelPlatform {

namespace {

// blocks × block size, or nullopt when the product does not fit.
std::optional<std::int64_t> bytes(std::uint64_t blocks, std::uint64_t blockSize)
{
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (blockSize == 0)
        return std::nullopt;
    if (blocks > limit / blockSize)
        return std::nullopt;
    return static_cast<std::int64_t>(blocks * blockSize);
}

} // namespace

std::optional<VolumeCapacity> volumeCapacity(const std::filesystem::path &path)
{
    struct statvfs facts
    {};
    if (::statvfs(path.c_str(), &facts) != 0)
        return std::nullopt;
    return VolumeCapacity{.totalBytes = bytes(facts.f_blocks, facts.f_frsize),
                          .availableBytes = bytes(facts.f_bavail, facts.f_frsize)};
}

std::optional<std::int64_t> availableDiskSpaceOfHome()
{
    const std::optional<VolumeCapacity> capacity = volumeCapacity(homeDirectory());
    if (!capacity)
        return std::nullopt;
    return capacity->availableBytes;
}

bool lowPowerModeEnabled()
{
    return false;
}

} // namespace SorrelPlatform
