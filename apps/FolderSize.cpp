#include "apps/FolderSize.h"

#include "platform/DirectoryWalker.h"

namespace SorrelApps {

std::int64_t folderSizeOnDisk(const std::filesystem::path &folder)
{
    std::int64_t total = 0;
    SorrelPlatform::walkDirectory(folder, SorrelPlatform::WalkOptions{.skipHidden = true},
                                  [&total](const SorrelPlatform::WalkEntry &entry) {
                                      if (!entry.facts.isDirectory())
                                          total += entry.facts.allocatedSize;
                                      return SorrelPlatform::WalkAction::proceed;
                                  });
    return total;
}

} // namespace SorrelApps
