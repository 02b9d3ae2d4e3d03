#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace SorrelApp {

// The locations that nothing in Sorrel may ever remove, and the test every removal passes.
namespace ProtectedPathRegistry {

// "/System", "/bin", "/sbin", "/usr/bin", "/usr/sbin", "/Library/LaunchDaemons",
// "/Library/Extensions", "/Library/Security", in that order.
const std::vector<std::string> &systemProtectedPaths();

// The system folders of the platform Sorrel runs on, protected as those above are. On Linux:
// "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/proc", "/root", "/sys",
// "/usr", "/var/lib", "/var/spool", in that order; empty elsewhere.
const std::vector<std::string> &platformProtectedPaths();

// "Library/Mail", "Library/CloudStorage": relative to the current user's home folder.
const std::vector<std::string> &homeRelativeProtectedPaths();

// True when `path`, with its symbolic links resolved as far as they exist, or as written, is
// one of the protected locations (the three lists above) or lies below one, compared without regard
// to letter case: /SYSTEM/x is protected, /Systemfoo is not. The home folder is read from the
// environment
// ($HOME) and taken both ways too. Never throws; safe to call from any thread.
bool isProtected(const std::filesystem::path &path);

// True when one of the protected locations is `path` itself or lies inside it (a folder that
// holds ~/Library/Mail, such as ~/Library), compared without regard to letter case, with the
// links of both resolved as far as they exist and also as written. Never throws; safe to call
// from any thread.
bool holdsProtected(const std::filesystem::path &path);

// The same test for many paths in a row: the home folder and the protected locations are read
// and resolved once, when the check is made, instead of once per path. Never throws; safe to use
// from any thread.
class ProtectionCheck
{
public:
    ProtectionCheck();
    bool isProtected(const std::filesystem::path &path) const;
    bool holdsProtected(const std::filesystem::path &path) const;

private:
    // The path resolved and as written, absolute, lower-cased.
    static std::vector<std::string> candidateTexts(const std::filesystem::path &path);

    // The home folder resolved and as written, lower-cased.
    std::string m_homes[2];
    // Every protected location as written and resolved, lower-cased (holdsProtected).
    std::vector<std::string> m_protectedFolders;
};

// True when `path` and `folder` are the same location, or one lies inside the other. Both are
// compared with their symbolic links resolved as far as they exist, byte for byte; a path
// that is itself a link is judged both as the link and as its target. Never throws.
bool overlaps(const std::filesystem::path &path, const std::filesystem::path &folder);

// The absolute form of `path` with its symbolic links resolved as far as the path exists and
// the rest folded lexically; never throws.
std::filesystem::path resolvedPath(const std::filesystem::path &path);

} // namespace ProtectedPathRegistry

} // namespace SorrelApp
