#pragma once

#include "platform/DirectoryWalker.h"
#include "platform/FileFacts.h"
#include "platform/Paths.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace SorrelScanning {

// The file-system steps the scan categories take, as stored functions so that a test can put
// a fixture or a failure in place of one. Default-constructed, every step is the real one of
// the platform layer. Copied into each category; its functions must be callable from any
// thread.
struct FileManager
{
    // The current user's home folder ($HOME).
    std::function<std::filesystem::path()> homeDirectory = SorrelPlatform::homeDirectory;

    // Facts of an entry itself (a symbolic link is described as a link); nullopt when it is
    // missing or cannot be examined.
    std::function<std::optional<SorrelPlatform::FileFacts>(const std::filesystem::path &)>
        fileFacts = SorrelPlatform::fileFacts;

    // Walks the tree below a folder; see SorrelPlatform::walkDirectory.
    std::function<bool(
        const std::filesystem::path &, const SorrelPlatform::WalkOptions &,
        const std::function<SorrelPlatform::WalkAction(const SorrelPlatform::WalkEntry &)> &,
        std::stop_token)>
        walkDirectory = SorrelPlatform::walkDirectory;

    // The direct children of a folder, sorted by name; empty when it cannot be read.
    std::function<std::vector<SorrelPlatform::DirectoryEntry>(const std::filesystem::path &,
                                                              bool skipHidden)>
        listDirectory = SorrelPlatform::listDirectory;

    // How many folders a category may measure at once: 0 for one per processor (at most 8),
    // 1 to measure one after another on the scanning thread. Results, their order and the
    // progress reports are the same either way.
    unsigned measuringThreads = 0;
};

} // namespace SorrelScanning
