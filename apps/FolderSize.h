#pragma once

#include <cstdint>
#include <filesystem>

namespace SorrelApps {

// Size on disk of everything below a folder: the allocated size of every entry that is not a
// folder, hidden entries and the contents of hidden folders left out, symbolic links counted as
// themselves and never followed. Unreadable entries are skipped; 0 when the folder cannot be
// read. Never throws.
std::int64_t folderSizeOnDisk(const std::filesystem::path &folder);

} // namespace SorrelApps
