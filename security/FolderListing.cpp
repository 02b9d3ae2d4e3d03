#include "security/FolderListing.h"

#include "platform/FileFacts.h"

#include <system_error>

namespace SorrelSecurity {

std::vector<SorrelPlatform::DirectoryEntry> listFolder(const std::filesystem::path &folder,
                                                       bool skipHidden)
{
    const auto facts = SorrelPlatform::fileFacts(folder);
    if (!facts || !facts->isSymlink())
        return SorrelPlatform::listDirectory(folder, skipHidden);

    std::error_code error;
    const auto target = std::filesystem::canonical(folder, error);
    if (error)
        return {};
    auto entries = SorrelPlatform::listDirectory(target, skipHidden);
    for (auto &entry : entries)
        entry.path = folder / entry.name;
    return entries;
}

} // namespace SorrelSecurity
