#include "platform/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace SorrelPlatform {

namespace {

std::filesystem::path environmentPath(const char *name)
{
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return {};
    return value;
}

std::filesystem::path passwordDatabaseHome()
{
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (found == nullptr || found->pw_dir == nullptr)
        return "/";
    return found->pw_dir;
}

} // namespace

std::filesystem::path homeDirectory()
{
    std::filesystem::path home = environmentPath("HOME");
    return home.empty() ? passwordDatabaseHome() : home;
}

std::filesystem::path applicationSupportDirectory()
{
#ifdef __APPLE__
    return homeDirectory() / "Library" / "Application Support";
#else
    // A relative XDG_DATA_HOME is invalid by the convention and is ignored.
    std::filesystem::path data = environmentPath("XDG_DATA_HOME");
    if (!data.empty() && data.is_absolute())
        return data;
    return homeDirectory() / ".local" / "share";
#endif
}

std::filesystem::path sorrelSupportDirectory()
{
    return applicationSupportDirectory() / "com.quillmere.Sorrel";
}

} // namespace SorrelPlatform
