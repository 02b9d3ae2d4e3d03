#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SorrelPlatform {

using TimePoint = std::chrono::system_clock::time_point;

enum class FileKind { regular, directory, symlink, other };

// What one lstat/statx call says about an entry. Symbolic links are described as links.
struct FileFacts
{
    FileKind kind = FileKind::other;
    std::int64_t logicalSize = 0;   // st_size
    std::int64_t allocatedSize = 0; // st_blocks * 512
    std::optional<TimePoint> modifiedAt = std::nullopt;
    std::optional<TimePoint> accessedAt = std::nullopt;
    // Birth time, where the file system records it.
    std::optional<TimePoint> createdAt = std::nullopt;
    std::uint32_t mode = 0; // permission bits and file type, as st_mode
    std::uint32_t ownerID = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t linkCount = 0;

    bool isDirectory() const { return kind == FileKind::directory; }
    bool isRegular() const { return kind == FileKind::regular; }
    bool isSymlink() const { return kind == FileKind::symlink; }
    friend bool operator==(const FileFacts &, const FileFacts &) = default;
};

// Facts of the entry itself, never following a final symbolic link; nullopt when it does not
// exist or cannot be examined. Never throws.
std::optional<FileFacts> fileFacts(const std::filesystem::path &path);

// Facts of the entry called name inside an open folder (a descriptor, or AT_FDCWD), from one
// call, never following a final symbolic link; nullopt when it cannot be examined.
std::optional<FileFacts> fileFactsAt(int folderDescriptor, const char *name);

// Facts of the folder an open descriptor stands for, from one call; nullopt when it cannot be
// examined.
std::optional<FileFacts> folderFactsOf(int folderDescriptor);

// Facts of what the path finally points to (symbolic links followed); nullopt when missing.
std::optional<FileFacts> fileFactsFollowingLinks(const std::filesystem::path &path);

// True when a name is hidden by the Unix convention (starts with a dot).
bool isHiddenName(std::string_view name);

// Extended attributes. On Linux the names live in the "user." namespace, which is added here
// ("com.apple.x" is stored as "user.com.apple.x"); on macOS names are used as given.
// Symbolic links are not followed. nullopt when the attribute is absent or unreadable.
std::optional<std::string> extendedAttribute(const std::filesystem::path &path,
                                             const std::string &name);
bool setExtendedAttribute(const std::filesystem::path &path, const std::string &name,
                          std::string_view value);
std::vector<std::string> extendedAttributeNames(const std::filesystem::path &path);

// Reads a small file whole, only when it is a regular file (after following links) of at
// most maxBytes; nullopt otherwise (missing, a FIFO, a folder, too large, unreadable).
// Opening never blocks on a FIFO.
std::optional<std::string> readSmallFile(const std::filesystem::path &path,
                                         std::size_t maxBytes = 4 * 1024 * 1024);

// Free bytes available to the user on the volume holding path; nullopt when unknown.
std::optional<std::int64_t> availableBytes(const std::filesystem::path &path);

} // namespace SorrelPlatform
