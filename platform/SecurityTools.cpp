#include "platform/SecurityTools.h"

#include "platform/DirectoryWalker.h"
#include "platform/Paths.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <sstream>

namespace SorrelPlatform {
namespace {

constexpr std::size_t systemFileCap = 4 * 1024 * 1024;
// Device-mapper stacks are shallow; the limit only guards against a looping description.
constexpr int deepestDeviceStack = 16;

std::string deviceText(dev_t device)
{
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// Reads a /proc or /sys file to its end. Their sizes are not known in advance (stat says 0),
// so the read goes on until end of file, up to the cap.
std::optional<std::string> readKernelFile(const std::filesystem::path &path)
{
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file)
        return std::nullopt;
    const int fd = file.get();
    struct stat facts
    {};
    std::optional<std::string> text;
    if (::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode)) {
        std::string bytes;
        char buffer[8192];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                if (count == 0)
                    text = std::move(bytes);
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(count));
            if (bytes.size() > systemFileCap)
                break;
        }
    }
    return text;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The device a mount of `device` was made from, as the mount table names it ("/dev/..."), for
// file systems whose own device number is anonymous.
std::optional<std::string> mountSource(const std::string &device, const BlockDeviceLookup &lookup)
{
    const auto table = lookup.readSystemFile("/proc/self/mountinfo");
    if (!table)
        return std::nullopt;
    std::istringstream lines(*table);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional fields] - type source ...
        std::istringstream fields(line);
        std::string id, parent, number;
        if (!(fields >> id >> parent >> number) || number != device)
            continue;
        std::string field;
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        if (fields >> type >> source)
            return source;
    }
    return std::nullopt;
}

// Whether the device described under `sysFolder` is a dm-crypt device or stands on one.
bool isEncryptedDevice(const std::filesystem::path &sysFolder, const BlockDeviceLookup &lookup,
                       int depth)
{
    if (depth > deepestDeviceStack)
        return false;
    if (const auto uuid = lookup.readSystemFile(sysFolder / "dm" / "uuid");
        uuid && startsWith(*uuid, "CRYPT-"))
        return true;
    for (const auto &name : lookup.listSystemFolder(sysFolder / "slaves")) {
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
            continue;
        if (isEncryptedDevice(std::filesystem::path("/sys/class/block") / name, lookup, depth + 1))
            return true;
    }
    return false;
}

} // namespace

BlockDeviceLookup BlockDeviceLookup::system()
{
    return BlockDeviceLookup{
        .fileSystemDevice = [](const std::filesystem::path &path) -> std::optional<std::string> {
            struct stat facts
            {};
            if (::stat(path.c_str(), &facts) != 0)
                return std::nullopt;
            return deviceText(facts.st_dev);
        },
        .deviceOfNode = [](const std::filesystem::path &path) -> std::optional<std::string> {
            struct stat facts
            {};
            if (::stat(path.c_str(), &facts) != 0 || !S_ISBLK(facts.st_mode))
                return std::nullopt;
            return deviceText(facts.st_rdev);
        },
        .readSystemFile = readKernelFile,
        .listSystemFolder =
            [](const std::filesystem::path &folder) {
                std::vector<std::string> names;
                for (const auto &entry : listDirectory(folder))
                    names.push_back(entry.name);
                return names;
            },
    };
}

bool isOnEncryptedBlockDevice(const std::filesystem::path &path, const BlockDeviceLookup &lookup)
{
    auto device = lookup.fileSystemDevice(path);
    if (!device)
        return false;
    if (startsWith(*device, "0:")) {
        // An anonymous device (btrfs, or a file system without a block device at all).
        const auto source = mountSource(*device, lookup);
        if (!source || !startsWith(*source, "/dev/"))
            return false;
        device = lookup.deviceOfNode(*source);
        if (!device)
            return false;
    }
    return isEncryptedDevice(std::filesystem::path("/sys/dev/block") / *device, lookup, 0);
}

std::string diskEncryptionStatus(const std::filesystem::path &home, const BlockDeviceLookup &lookup)
{
    return isOnEncryptedBlockDevice(home, lookup) ? "FileVault is On." : "FileVault is Off.";
}

std::optional<std::string> securityToolStandIn(const std::string &tool,
                                               const std::vector<std::string> &arguments)
{
    if (tool == "/usr/bin/fdesetup" && arguments == std::vector<std::string>{"status"})
        return diskEncryptionStatus(homeDirectory());
    return std::nullopt;
}

std::optional<std::filesystem::path> malwareSignatureBundlePath()
{
#ifdef __APPLE__
    return std::filesystem::path("/Library/Apple/System/Library/CoreServices/XProtect.bundle");
#else
    return std::nullopt;
#endif
}

} // namespace SorrelPlatform
