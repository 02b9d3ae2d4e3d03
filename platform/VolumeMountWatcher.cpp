#include "platform/VolumeMountWatcher.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace SorrelPlatform {

namespace {

constexpr const char *mountTablePath = "/proc/self/mountinfo";

// The kernel writes space, tab, newline and backslash in a mount point as three octal digits
// after a backslash.
std::string decodeOctalEscapes(std::string_view field)
{
    std::string decoded;
    decoded.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto isOctal = [&](std::size_t at) {
            return at < field.size() && field[at] >= '0' && field[at] <= '7';
        };
        if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            decoded.push_back(static_cast<char>((field[i + 1] - '0') * 64 +
                                                (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            decoded.push_back(field[i]);
        }
    }
    return decoded;
}

// The fifth space-separated field of a mountinfo line: the mount point.
std::optional<std::string_view> mountPointField(std::string_view line)
{
    for (int skipped = 0; skipped < 4; ++skipped) {
        const auto space = line.find(' ');
        if (space == std::string_view::npos)
            return std::nullopt;
        line.remove_prefix(space + 1);
    }
    const auto field = line.substr(0, line.find(' '));
    if (field.empty() || field.front() != '/')
        return std::nullopt;
    return field;
}

std::optional<std::string> readAll(int fd)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return std::nullopt;
    std::string contents;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (count == 0)
            return contents;
        contents.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace

std::vector<std::filesystem::path> defaultVolumeRoots()
{
    return {"/media", "/run/media", "/mnt"};
}

std::map<std::filesystem::path, int> parseMountPoints(std::string_view mountinfo)
{
    std::map<std::filesystem::path, int> mountPoints;
    while (!mountinfo.empty()) {
        const auto end = mountinfo.find('\n');
        const auto line = mountinfo.substr(0, end);
        mountinfo.remove_prefix(end == std::string_view::npos ? mountinfo.size() : end + 1);
        if (const auto field = mountPointField(line))
            ++mountPoints[std::filesystem::path(decodeOctalEscapes(*field))];
    }
    return mountPoints;
}

bool isUnderVolumeRoot(const std::filesystem::path &mountPoint,
                       const std::vector<std::filesystem::path> &roots)
{
    const auto point = mountPoint.lexically_normal();
    return std::any_of(roots.begin(), roots.end(), [&](const std::filesystem::path &root) {
        const auto rootParts = root.lexically_normal();
        auto pointIt = point.begin();
        for (auto rootIt = rootParts.begin(); rootIt != rootParts.end(); ++rootIt, ++pointIt) {
            // A trailing separator shows as an empty last component of the root.
            if (rootIt->empty() && std::next(rootIt) == rootParts.end())
                return true;
            if (pointIt == point.end() || *pointIt != *rootIt)
                return false;
        }
        return true;
    });
}

std::vector<std::filesystem::path> addedVolumes(const std::map<std::filesystem::path, int> &before,
                                                const std::map<std::filesystem::path, int> &after,
                                                const std::vector<std::filesystem::path> &roots)
{
    std::vector<std::filesystem::path> added;
    for (const auto &[mountPoint, count] : after) {
        const auto old = before.find(mountPoint);
        const int oldCount = old == before.end() ? 0 : old->second;
        if (count > oldCount && isUnderVolumeRoot(mountPoint, roots))
            added.push_back(mountPoint);
    }
    return added;
}

VolumeMountWatcher::VolumeMountWatcher(std::vector<std::filesystem::path> roots)
    : m_fd(::open(mountTablePath, O_RDONLY | O_CLOEXEC)), m_roots(std::move(roots))
{
    if (!valid())
        return;
    if (const auto table = readAll(m_fd.get()))
        m_mountPoints = parseMountPoints(*table);
}

std::vector<std::filesystem::path> VolumeMountWatcher::takeAddedVolumes()
{
    if (!valid())
        return {};
    const auto table = readAll(m_fd.get());
    if (!table)
        return {};
    auto mountPoints = parseMountPoints(*table);
    auto added = addedVolumes(m_mountPoints, mountPoints, m_roots);
    m_mountPoints = std::move(mountPoints);
    return added;
}

} // namespace SorrelPlatform
