#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace SorrelCore {

// The folders the user excluded, as the engines that honour them ask for them: once at the
// start of each run, on the working thread. A caller whose exclusions live on the GUI thread
// hands over a function that fetches them from there (and must not block the GUI thread on the
// run meanwhile). An empty function means nothing is excluded.
using ExcludedPathsProvider = std::function<std::set<std::filesystem::path>()>;

// The test of whether a path lies in a folder the user excluded from every scan.
namespace ExclusionMatching {

// True when `path` is one of `excludedPaths` or lies below one of them. Both sides are
// compared in standardized form (see standardizedPath); symbolic links are not resolved, so a
// path is judged by how it is written. Comparison is by bytes and case-sensitive:
// /home/a/Cache2 is not inside /home/a/Cache. Returns false at once for an empty set. Never
// throws; safe to call from any thread.
bool isExcluded(const std::filesystem::path &path,
                const std::set<std::filesystem::path> &excludedPaths);

// The absolute form of `path` (relative to the working folder when it is relative) with every
// "." component dropped, every ".." removed together with the component before it, repeated
// and trailing "/" removed; the root stays "/". Lexical only: the file system is not read.
std::string standardizedPath(const std::filesystem::path &path);

} // namespace ExclusionMatching

// True when the extension of the path's last component (the text after its last ".",
// compared without regard to letter case) is one of the bundle extensions that are treated as
// one item: app, photoslibrary, musiclibrary, tvlibrary, imovielibrary, fcpbundle, bundle,
// framework, plugin, kext. Lexical only; never throws; safe from any thread.
bool isPackage(const std::filesystem::path &path);

// The same test on the last component alone (a file or folder name).
bool isPackageName(std::string_view name);

// True when the file is a cloud-storage placeholder whose content is not fully on this
// machine. Linux has no cloud-storage provider of its own, so Sorrel reads a marker that a
// sync client (or a test) can set: the extended attribute named by cloudStatusAttribute
// (stored as "user.com.quillmere.sorrel.cloud-status"). Its presence makes the file a
// cloud-storage item; its value is the download status: "current" (the local copy is complete
// and up to date) answers false, "notDownloaded", "downloaded" (a local copy that is not the
// latest), an empty or any other value answers true. A file without the marker, or whose
// attributes cannot be read, answers false. Reads one attribute; never throws.
bool isCloudOnly(const std::filesystem::path &path);

inline constexpr const char *cloudStatusAttribute = "com.quillmere.sorrel.cloud-status";

} // namespace SorrelCore
