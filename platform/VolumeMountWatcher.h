#pragma once

#include "platform/UniqueFd.h"

#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

namespace SorrelPlatform {

// The folders under which the desktop mounts removable and user-visible volumes: "/media",
// "/run/media" and "/mnt".
std::vector<std::filesystem::path> defaultVolumeRoots();

// The mount points of a mount table in the form of /proc/self/mountinfo, each with the number
// of mounts stacked on it. The kernel's octal escapes (\040 for a space and so on) are decoded;
// malformed lines are skipped.
std::map<std::filesystem::path, int> parseMountPoints(std::string_view mountinfo);

// True when mountPoint is one of the roots or lies below one of them, compared component by
// component ("/mntx" is not under "/mnt").
bool isUnderVolumeRoot(const std::filesystem::path &mountPoint,
                       const std::vector<std::filesystem::path> &roots);

// The mount points of `after` that have more mounts than in `before` and lie under one of the
// roots, in path order. Unmounts, and mounts elsewhere (snaps, loop devices, containers' bind
// mounts), give none.
std::vector<std::filesystem::path> addedVolumes(const std::map<std::filesystem::path, int> &before,
                                                const std::map<std::filesystem::path, int> &after,
                                                const std::vector<std::filesystem::path> &roots);

// Watches this process's mount table for volumes mounted under the volume roots. The kernel
// marks the descriptor with an urgent condition (POLLPRI, with POLLERR) after every change of
// the table, of any mount anywhere; takeAddedVolumes() then tells whether a volume was added.
// Not thread-safe; use it from one thread.
class VolumeMountWatcher final
{
public:
    // Opens /proc/self/mountinfo and reads the table as it is now. valid() tells whether the
    // table could be opened.
    explicit VolumeMountWatcher(std::vector<std::filesystem::path> roots = defaultVolumeRoots());

    bool valid() const { return m_fd.valid(); }
    // Watch it for POLLPRI; -1 when invalid.
    int fd() const { return m_fd.get(); }

    // Reads the table again and returns the volumes mounted under the roots since the last
    // reading (see addedVolumes). Empty when the table cannot be read; the last reading is then
    // kept.
    std::vector<std::filesystem::path> takeAddedVolumes();

private:
    UniqueFd m_fd;
    std::vector<std::filesystem::path> m_roots;
    std::map<std::filesystem::path, int> m_mountPoints;
};

} // namespace SorrelPlatform
