#pragma once

#include <filesystem>
#include <string>

namespace SorrelApp {

// What the quarantine engine's operations and its start-up recovery both judge places by.

// The path as an absolute location without "." or ".." components or a trailing "/".
std::filesystem::path cleanPath(const std::filesystem::path &path);

// Whether nothing may be taken from or put at `path`: a protected location or inside one,
// Sorrel's own data or quarantine, inside them or holding them.
bool isRefusedPlace(const std::filesystem::path &path, const std::filesystem::path &supportFolder,
                    const std::filesystem::path &quarantineRoot);

// The hidden name beside an item's original path under which a restore puts the item together
// before renaming it into place: ".sorrel-restore-" followed by the item folder's name.
std::string restoreTemporaryName(const std::string &itemFolderName);

} // namespace SorrelApp
