#include "core/ExclusionMatching.h"

#include "platform/FileFacts.h"

#include <string_view>
#include <system_error>
#include <unordered_set>

namespace SorrelCore {

namespace ExclusionMatching {

namespace {

// True when the text needs no standardizing: absolute, no empty, "." or ".." component, no
// trailing "/". Most paths the walkers produce are already in this form.
bool isStandardized(std::string_view text)
{
    if (text.empty() || text.front() != '/')
        return false;
    if (text.size() == 1)
        return true;
    if (text.back() == '/')
        return false;
    std::size_t start = 1;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        const auto component = text.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

std::string standardizedPath(const std::filesystem::path &path)
{
    const std::string &native = path.native();
    if (isStandardized(native))
        return native;

    std::string text = native;
    if (text.empty() || text.front() != '/') {
        std::error_code error;
        const auto base = std::filesystem::current_path(error);
        text = (error ? std::filesystem::path("/") : base).native() + "/" + text;
    }

    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view component(text.data() + start, end - start);
        if (component == "..") {
            const auto slash = result.rfind('/');
            result.resize(slash == std::string::npos ? 0 : slash);
        } else if (!component.empty() && component != ".") {
            result.push_back('/');
            result.append(component);
        }
        start = end + 1;
    }
    return result.empty() ? std::string("/") : result;
}

bool isExcluded(const std::filesystem::path &path,
                const std::set<std::filesystem::path> &excludedPaths)
{
    if (excludedPaths.empty())
        return false;
    const std::string candidate = standardizedPath(path);
    for (const auto &excluded : excludedPaths) {
        const std::string folder = standardizedPath(excluded);
        if (candidate == folder)
            return true;
        // The root excludes everything; any other folder needs its "/" so that a sibling
        // sharing its prefix (Cache2 beside Cache) does not match.
        if (folder == "/" ||
            (candidate.size() > folder.size() && candidate.compare(0, folder.size(), folder) == 0 &&
             candidate[folder.size()] == '/'))
            return true;
    }
    return false;
}

} // namespace ExclusionMatching

bool isPackage(const std::filesystem::path &path)
{
    std::string_view text = path.native();
    while (text.size() > 1 && text.back() == '/')
        text.remove_suffix(1);
    const auto slash = text.rfind('/');
    return isPackageName(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

bool isPackageName(std::string_view name)
{
    static const std::unordered_set<std::string_view> packageExtensions{
        "app",       "photoslibrary", "musiclibrary", "tvlibrary", "imovielibrary",
        "fcpbundle", "bundle",        "framework",    "plugin",    "kext"};
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    // The longest extension has 13 letters: anything longer is no package.
    const std::string_view given = name.substr(dot + 1);
    if (given.size() > 16)
        return false;
    char lower[16];
    for (std::size_t i = 0; i < given.size(); ++i) {
        const char c = given[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return packageExtensions.contains(std::string_view(lower, given.size()));
}

bool isCloudOnly(const std::filesystem::path &path)
{
    const auto status = SorrelPlatform::extendedAttribute(path, cloudStatusAttribute);
    if (!status)
        return false;
    return *status != "current";
}

} // namespace SorrelCore
