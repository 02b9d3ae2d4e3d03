#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace SorrelPlatform {

// Moves a file, folder or symbolic link to a destination that must not exist. Never overwrites:
// renameat2 with RENAME_NOREPLACE, else link-and-unlink for files and a checked rename for
// folders. Across file systems it copies (links as links, keeping modification times and
// permissions) and removes the source only after the whole copy succeeded; a failed copy is
// removed again. Returns an empty error code on success; an existing destination gives
// std::errc::file_exists. Never throws.
std::error_code moveItem(const std::filesystem::path &source,
                         const std::filesystem::path &destination);

// The rename step of moveItem: renames source to destination on one file system, never
// replacing an existing destination (std::errc::file_exists); std::errc::cross_device_link
// when the two are on different file systems.
std::error_code renameWithoutReplacing(const std::filesystem::path &source,
                                       const std::filesystem::path &destination);

using RenameStep = std::function<std::error_code(const std::filesystem::path &source,
                                                 const std::filesystem::path &destination)>;

// moveItem with another rename step (tests force the copy path with cross_device_link).
// Before copying, the source's folder must let the source be removed (else that error is
// returned and nothing is copied). When the source could be copied but not completely removed
// afterwards, the copy stays at destination and the removal's error is returned.
std::error_code moveItem(const std::filesystem::path &source,
                         const std::filesystem::path &destination, const RenameStep &rename);

// The copy step of moveItem on its own (used where the rename is not possible): copies the
// tree at source to destination (which must not exist), links as links, times and
// permissions kept. On failure nothing is left at destination. Paths within the tree must fit
// the system's path length limit (else std::errc::filename_too_long).
std::error_code copyTree(const std::filesystem::path &source,
                         const std::filesystem::path &destination);

// Removes a tree, making its folders writable first so that read-only trees can be erased.
// Symbolic links are removed, never followed. Empty error code on success.
std::error_code removeTree(const std::filesystem::path &path);

// The platform's description of a file-system error, for failure reasons shown to the user.
std::string describeError(const std::error_code &error);

} // namespace SorrelPlatform
