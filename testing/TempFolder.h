#pragma once

#include <sys/types.h>

#include <cstdint>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SorrelTesting {

// A fresh folder under the system's temporary folder, removed with everything in it at the end
// (read-only folders included).
class TempFolder
{
public:
    // The folder's name starts with `prefix` ("sorrel-test" unless given).
    explicit TempFolder(std::string_view prefix = "sorrel-test");
    virtual ~TempFolder();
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

// Sets an environment variable (or unsets it, for nullptr) for the life of the object, then
// restores the old value.
class ScopedEnvironment final
{
public:
    ScopedEnvironment(const char *name, const char *value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_oldValue;
};

// A temporary folder that stands in for the user's home: HOME points at it (or at the given
// folder inside it, so that tests can keep other fixtures beside the home) and XDG_DATA_HOME at
// the home's ".local/share", for the life of the object; no test reads or writes the real home.
class TempHome final : public TempFolder
{
public:
    explicit TempHome(const std::filesystem::path &homeInside = {});

    const std::filesystem::path &home() const { return m_homePath; }

private:
    std::filesystem::path m_homePath;
    ScopedEnvironment m_home;
    ScopedEnvironment m_dataHome;
};

// A small memory file system mounted at an existing folder for the life of the object, so that a
// test has a real second file system. The mount is made in a mount namespace of this process
// alone, never seen by other processes, and taken down at the end. Where the process may not
// mount (not root, no namespaces), available() is false and whyNot() says why, for GTEST_SKIP.
class ScratchFileSystem final
{
public:
    explicit ScratchFileSystem(const std::filesystem::path &mountPoint, int megabytes = 64);
    ~ScratchFileSystem();
    ScratchFileSystem(const ScratchFileSystem &) = delete;
    ScratchFileSystem &operator=(const ScratchFileSystem &) = delete;

    bool available() const { return m_whyNot.empty(); }
    const std::string &whyNot() const { return m_whyNot; }

private:
    std::filesystem::path m_mountPoint;
    std::string m_whyNot;
};

// Writes bytes to a file, creating its parent folders, and gives it the permission bits `mode`.
void writeFile(const std::filesystem::path &path, std::string_view bytes, mode_t mode = 0644);

// The space the entry itself occupies on disk (st_blocks × 512; a link is not followed), as the
// engines measure it; -1 when it cannot be examined.
std::int64_t allocated(const std::filesystem::path &path);

// The bytes of a file; empty when it cannot be read.
std::string readFile(const std::filesystem::path &path);

// The entries of a folder, in path order; none when it cannot be read (or does not exist).
std::vector<std::filesystem::path> folderEntries(const std::filesystem::path &folder);

// The permission bits (and set-id and sticky bits) of the entry at path, a symbolic link itself
// rather than its target; 0 when there is no entry.
mode_t permissionBits(const std::filesystem::path &path);

// True when the tests run as root, which reads and writes whatever permissions say.
bool runningAsRoot();

// Runs a check where permissions apply: as root, in a child process switched to the user
// "nobody" (uid and gid 65534), which is first given ownedTree and everything below it (its
// parent must let others through, as the system's temporary folder does); otherwise right here.
// Returns the check's result, or -1 when the child could not run it.
int runWithoutPrivileges(const std::filesystem::path &ownedTree, const std::function<int()> &check);

// Runs a check as another local user would: in a child process switched to the user "nobody"
// (uid and gid 65534), which is given nothing. Returns the check's result, -1 when the child
// could not run it, or nullopt when this process may not switch users (not root), for
// GTEST_SKIP.
std::optional<int> runAsAnotherUser(const std::function<int()> &check);

} // namespace SorrelTesting
