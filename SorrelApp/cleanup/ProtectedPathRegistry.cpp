#include "SorrelApp/cleanup/ProtectedPathRegistry.h"

#include "platform/Paths.h"

#include <algorithm>
#include <string_view>
#include <system_error>

namespace SorrelApp::ProtectedPathRegistry {

namespace {

std::string lowerCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char character) {
        return static_cast<char>(character >= 'A' && character <= 'Z' ? character + ('a' - 'A')
                                                                      : character);
    });
    return text;
}

// The path's text without a trailing "/" (the root stays "/").
std::string withoutTrailingSlash(std::string text)
{
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// True when `candidate` equals `folder` or begins with it followed by "/".
bool isAtOrBelow(std::string_view candidate, std::string_view folder)
{
    if (folder == "/")
        return !candidate.empty() && candidate.front() == '/';
    if (!candidate.starts_with(folder))
        return false;
    return candidate.size() == folder.size() || candidate[folder.size()] == '/';
}

} // namespace

const std::vector<std::string> &systemProtectedPaths()
{
    static const std::vector<std::string> paths{
        "/System",
        "/bin",
        "/sbin",
        "/usr/bin",
        "/usr/sbin",
        "/Library/LaunchDaemons",
        "/Library/Extensions",
        "/Library/Security",
    };
    return paths;
}

const std::vector<std::string> &platformProtectedPaths()
{
#ifdef __linux__
    // Where Linux keeps what the system needs to start and run: its programs and libraries, its
    // settings, the kernel and its views of the machine, the state of its services and the
    // administrator's own home.
    static const std::vector<std::string> paths{
        "/boot", "/dev",  "/etc", "/lib", "/lib32",   "/lib64",     "/libx32",
        "/proc", "/root", "/sys", "/usr", "/var/lib", "/var/spool",
    };
#else
    static const std::vector<std::string> paths;
#endif
    return paths;
}

const std::vector<std::string> &homeRelativeProtectedPaths()
{
    static const std::vector<std::string> paths{"Library/Mail", "Library/CloudStorage"};
    return paths;
}

std::filesystem::path resolvedPath(const std::filesystem::path &path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        absolute = path;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    if (error)
        resolved = absolute.lexically_normal();
    return withoutTrailingSlash(resolved.native());
}

bool isProtected(const std::filesystem::path &path)
{
    return ProtectionCheck().isProtected(path);
}

ProtectionCheck::ProtectionCheck()
{
    const std::filesystem::path home = SorrelPlatform::homeDirectory();
    m_homes[0] = lowerCased(resolvedPath(home).native());
    m_homes[1] = lowerCased(withoutTrailingSlash(home.lexically_normal().native()));
    // Each protected location as written and where its links lead (/bin is a link to /usr/bin
    // on many systems, so /usr holds it): resolved once, for every path the check judges.
    const auto add = [this](const std::string &folder) {
        m_protectedFolders.push_back(lowerCased(folder));
        m_protectedFolders.push_back(lowerCased(resolvedPath(folder).native()));
    };
    for (const auto *list : {&systemProtectedPaths(), &platformProtectedPaths()}) {
        for (const std::string &system : *list)
            add(system);
    }
    for (const std::string &relative : homeRelativeProtectedPaths()) {
        for (const std::string &homeText : m_homes)
            m_protectedFolders.push_back(withoutTrailingSlash(homeText) + "/" +
                                         lowerCased(relative));
        m_protectedFolders.push_back(lowerCased(resolvedPath(home / relative).native()));
    }
}

std::vector<std::string> ProtectionCheck::candidateTexts(const std::filesystem::path &path)
{
    // Judged where the links lead, and also as written: a protected folder that is itself a
    // link elsewhere still protects what is addressed through it.
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return {
        lowerCased(resolvedPath(path).native()),
        lowerCased(withoutTrailingSlash((error ? path : absolute).lexically_normal().native())),
    };
}

bool ProtectionCheck::isProtected(const std::filesystem::path &path) const
{
    for (const std::string &candidate : candidateTexts(path)) {
        for (const auto *list : {&systemProtectedPaths(), &platformProtectedPaths()}) {
            for (const std::string &system : *list) {
                if (isAtOrBelow(candidate, lowerCased(system)))
                    return true;
            }
        }
        for (const std::string &homeText : m_homes) {
            for (const std::string &relative : homeRelativeProtectedPaths()) {
                const std::string folder =
                    withoutTrailingSlash(homeText) + "/" + lowerCased(relative);
                if (isAtOrBelow(candidate, folder))
                    return true;
            }
        }
    }
    return false;
}

bool ProtectionCheck::holdsProtected(const std::filesystem::path &path) const
{
    for (const std::string &candidate : candidateTexts(path)) {
        for (const std::string &folder : m_protectedFolders) {
            if (isAtOrBelow(folder, candidate))
                return true;
        }
    }
    return false;
}

bool holdsProtected(const std::filesystem::path &path)
{
    return ProtectionCheck().holdsProtected(path);
}

bool overlaps(const std::filesystem::path &path, const std::filesystem::path &folder)
{
    const std::string resolvedFolder = resolvedPath(folder).native();
    // A link is moved as a link: judge it where it lies as well as by its target.
    std::filesystem::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path())
        normal = normal.parent_path();
    std::filesystem::path asLink = normal;
    if (normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        asLink = resolvedPath(normal.parent_path()) / normal.filename();
    for (const std::string &candidate : {resolvedPath(path).native(), asLink.native()}) {
        if (isAtOrBelow(candidate, resolvedFolder) || isAtOrBelow(resolvedFolder, candidate))
            return true;
    }
    return false;
}

} // namespace SorrelApp::ProtectedPathRegistry
