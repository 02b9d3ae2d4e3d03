#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace SorrelPlatform {

// Files that only their owner may read: what the application writes about the user's files
// and findings.

// Creates `folder` with permission bits 0700 when it does not exist, its missing parents with
// the default bits; an existing folder is left as it is. Returns nullopt on success, else the
// system's error text (for example "Not a directory").
std::optional<std::string> createPrivateFolder(const std::filesystem::path &folder);

// Writes `bytes` as the whole content of `file` with permission bits 0600, replacing a file of
// that name (a symbolic link there is refused, not followed). Returns nullopt on success. On
// failure no file is left behind, and the result is the system's error text (for example "No
// space left on device").
std::optional<std::string> writePrivateFile(const std::filesystem::path &file,
                                            std::string_view bytes);

} // namespace SorrelPlatform
