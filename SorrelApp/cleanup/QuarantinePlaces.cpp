/*
 * Brings a path to one absolute written form, judges by three tests whether a place is refused,
 * and names a restore's working copy.
 */
#include "SorrelApp/cleanup/QuarantinePlaces.h"

#include "SorrelApp/cleanup/ProtectedPathRegistry.h"

#include <system_error>

namespace SorrelApp {

std::filesystem::path cleanPath(const std::filesystem::path &path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // If the absolute form cannot be found, the path is cleaned as given and may stay relative.
    std::filesystem::path normal = (error ? path : absolute).lexically_normal();
    // "/a/b/" has an empty last name and becomes "/a/b"; "/" has no relative part and stays as it
    // is.
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

bool isRefusedPlace(const std::filesystem::path &path, const std::filesystem::path &supportFolder,
                    const std::filesystem::path &quarantineRoot)
{
    return ProtectedPathRegistry::isProtected(path) ||
           ProtectedPathRegistry::overlaps(path, supportFolder) ||
           ProtectedPathRegistry::overlaps(path, quarantineRoot);
}

std::string restoreTemporaryName(const std::string &itemFolderName)
{
    return ".sorrel-restore-" + itemFolderName;
}

} // namespace SorrelApp
