#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace SorrelPlatform {

// Files that only their owner may read: what the application writes about the user's files
// and findings.

// Makes `folder` a folder that only its owner may enter: creates it, and its missing parents,
// with permission bits 0700 (as the XDG convention asks of the folders an application makes);
// an existing folder keeps its owner's bits and loses those of group and others. A symbolic link
// at `folder` is refused, never followed (so that nothing is made or loosened where it leads),
// and a dangling one is reported as such; existing parents are left as they are. Returns nullopt
// on success, else the reason: the system's error text (for example "Not a directory") or the
// sentence naming the link.
std::optional<std::string> createPrivateFolder(const std::filesystem::path &folder);

// Makes `file` readable by its owner only: an existing regular file loses the bits of group and
// others; with `create`, a missing one is made empty with bits 0600. A symbolic link is never
// followed. Returns nullopt on success or when there is nothing to do (no file, and no
// `create`), else the system's error text.
std::optional<std::string> makeFilePrivate(const std::filesystem::path &file, bool create);

// Writes `bytes` as the whole content of `file` with permission bits 0600, replacing a file of
// that name (a symbolic link there is refused, not followed). Returns nullopt on success. On
// failure no file is left behind, and the result is the system's error text (for example "No
// space left on device").
std::optional<std::string> writePrivateFile(const std::filesystem::path &file,
                                            std::string_view bytes);

} // namespace SorrelPlatform
