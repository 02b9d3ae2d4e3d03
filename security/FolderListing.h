#pragma once

#include "platform/DirectoryWalker.h"

#include <filesystem>
#include <vector>

namespace SorrelSecurity {

// The direct children of a folder, sorted by name, each described as itself (links not
// followed). A folder reached through a symbolic link (a Downloads folder that points
// elsewhere) is listed like the folder it points to, with the entries' paths under the path as
// given. Empty when the folder cannot be listed.
std::vector<SorrelPlatform::DirectoryEntry> listFolder(const std::filesystem::path &folder,
                                                       bool skipHidden);

} // namespace SorrelSecurity
