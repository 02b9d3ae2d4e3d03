/*
 * Builds the per-user folders one upon another: home, then application support, then the
 * application's own. Environment variables are read first, and the password database stands in
 * when HOME gives nothing. Paths are only put together here; none is looked up on disk or created.
 */
#include "platform/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace SorrelPlatform {

namespace {

// An unset variable and an empty one both give an empty path, so callers test only empty().
std::filesystem::path environmentPath(const char *name)
{
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return {};
    return value;
}

// Calls `use` with the password database's entry of `user`, or with nullptr when it has none.
template <typename Use>
auto withPasswordEntry(uid_t user, Use &&use)
{
    // sysconf may answer -1 for no fixed size, and 16384 bytes are tried then. On ERANGE the
    // buffer doubles, say from 1024 to 2048, until the entry fits.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    while (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // The entry's strings lie in `buffer`, which ends with this call, so `use` must return copies,
    // not pointers.
    return use(found);
}

std::filesystem::path passwordDatabaseHome()
{
    return withPasswordEntry(getuid(), [](const passwd *found) -> std::filesystem::path {
        if (found == nullptr || found->pw_dir == nullptr)
            return "/";
        return found->pw_dir;
    });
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

std::optional<std::string> userName(uid_t user)
{
    return withPasswordEntry(user, [](const passwd *found) -> std::optional<std::string> {
        if (found == nullptr || found->pw_name == nullptr || *found->pw_name == '\0')
            return std::nullopt;
        return found->pw_name;
    });
}

std::filesystem::path sorrelSupportDirectory()
{
    return applicationSupportDirectory() / "com.quillmere.Sorrel";
}

} // namespace SorrelPlatform
