#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace SorrelPlatformTests {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder final
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path &relative) const
    {
        return m_path / relative;
    }

private:
    std::filesystem::path m_path;
};

// Writes bytes to a file, creating its parent folders.
void writeFile(const std::filesystem::path &path, std::string_view bytes);

// Sets an environment variable for the life of the object, then restores the old value.
class ScopedEnvironment final
{
public:
    ScopedEnvironment(const char *name, const char *value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    std::string m_name;
    bool m_hadValue = false;
    std::string m_oldValue;
};

// True when the tests run as root, which reads and writes whatever permissions say.
bool runningAsRoot();

// Runs a check where permissions apply: as root, in a child process switched to the user
// "nobody" (uid and gid 65534), which is first given ownedTree and everything below it (its
// parent must let others through, as the system's temporary folder does); otherwise right here.
// Returns the check's result, or -1 when the child could not run it.
int runWithoutPrivileges(const std::filesystem::path &ownedTree, const std::function<int()> &check);

} // namespace SorrelPlatformTests
