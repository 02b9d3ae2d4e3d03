#include "apps/FolderListing.h"

#include "platform/FileFacts.h"

namespace SorrelApps {

std::vector<SorrelPlatform::DirectoryEntry> listSearchFolder(const std::filesystem::path &folder)
{
    const auto facts = SorrelPlatform::fileFacts(folder);
    if (!facts || !facts->isSymlink())
        return SorrelPlatform::listDirectory(folder, /*skipHidden=*/true);
    // The walker never enters a link, so the link's resolved folder is listed and the children
    // are named under the link again.
    std::error_code error;
    const auto target = std::filesystem::canonical(folder, error);
    if (error)
        return {};
    auto entries = SorrelPlatform::listDirectory(target, /*skipHidden=*/true);
    for (auto &entry : entries)
        entry.path = folder / entry.name;
    return entries;
}

} // namespace SorrelApps
