#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace SorrelPlatform {

// The user's home folder: $HOME, else the password database's entry. Tests and
// demonstrations point $HOME at a fixture home.
std::filesystem::path homeDirectory();

// The name of the local user `user` in the password database; nullopt when it has none.
std::optional<std::string> userName(uid_t user);

// The per-user application-support folder: $XDG_DATA_HOME, else $HOME/.local/share
// (on macOS $HOME/Library/Application Support). Not created here.
std::filesystem::path applicationSupportDirectory();

// The folder of Sorrel's own data under the application-support folder:
// "com.quillmere.Sorrel". Not created here.
std::filesystem::path sorrelSupportDirectory();

} // namespace SorrelPlatform
