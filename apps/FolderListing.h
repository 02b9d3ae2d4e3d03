#pragma once

#include "platform/DirectoryWalker.h"

#include <filesystem>
#include <vector>

namespace SorrelApps {

// The visible direct children of a searched folder, each path under `folder` as named. A folder
// that is itself a symbolic link to a folder is listed through the link, as the user sees it;
// links among the children are described as links. Empty when the folder cannot be read.
std::vector<SorrelPlatform::DirectoryEntry> listSearchFolder(const std::filesystem::path &folder);

} // namespace SorrelApps
