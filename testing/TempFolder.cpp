#include "testing/TempFolder.h"

#include "platform/FileMove.h"

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace SorrelTesting {

TempFolder::TempFolder(std::string_view prefix)
{
    std::string pattern =
        std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    SorrelPlatform::removeTree(m_path);
}

ScopedEnvironment::ScopedEnvironment(const char *name, const char *value) : m_name(name)
{
    if (const char *old = std::getenv(name))
        m_oldValue = old;
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (m_oldValue)
        setenv(m_name.c_str(), m_oldValue->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

TempHome::TempHome(const std::filesystem::path &homeInside)
    : m_homePath(homeInside.empty() ? path() : path() / homeInside),
      m_home("HOME", m_homePath.c_str()),
      m_dataHome("XDG_DATA_HOME", (m_homePath / ".local" / "share").c_str())
{
    std::filesystem::create_directories(m_homePath);
}

ScratchFileSystem::ScratchFileSystem(const std::filesystem::path &mountPoint, int megabytes)
    : m_mountPoint(mountPoint)
{
    const auto failed = [this](const char *step) {
        m_whyNot = std::string("cannot mount a scratch file system (") + step + ": " +
                   std::strerror(errno) + ")";
    };
    // Mounts made after this stay in this process and never reach the rest of the machine.
    if (unshare(CLONE_NEWNS) != 0) {
        failed("unshare");
        return;
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        failed("private mounts");
        return;
    }
    const std::string options = "size=" + std::to_string(megabytes) + "m,mode=0755";
    if (mount("sorrel-scratch", m_mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              options.c_str()) != 0)
        failed("mount");
}

ScratchFileSystem::~ScratchFileSystem()
{
    if (available())
        umount2(m_mountPoint.c_str(), MNT_DETACH);
}

void writeFile(const std::filesystem::path &path, std::string_view bytes, mode_t mode)
{
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!stream)
            throw std::runtime_error("cannot write " + path.string());
    }
    if (chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot set the mode of " + path.string());
}

std::int64_t allocated(const std::filesystem::path &path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_blocks) * 512
                                             : -1;
}

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> folderEntries(const std::filesystem::path &folder)
{
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

mode_t permissionBits(const std::filesystem::path &path)
{
    struct stat facts;
    return lstat(path.c_str(), &facts) == 0 ? facts.st_mode & 07777 : 0;
}

bool runningAsRoot()
{
    return geteuid() == 0;
}

namespace {

constexpr uid_t nobody = 65534;

int runAsNobody(const std::function<int()> &check)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(255);
        _exit(check());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

int runWithoutPrivileges(const std::filesystem::path &ownedTree, const std::function<int()> &check)
{
    if (!runningAsRoot())
        return check();
    std::error_code error;
    lchown(ownedTree.c_str(), nobody, nobody);
    for (auto it = std::filesystem::recursive_directory_iterator(ownedTree, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        lchown(it->path().c_str(), nobody, nobody);
    return runAsNobody(check);
}

std::optional<int> runAsAnotherUser(const std::function<int()> &check)
{
    if (!runningAsRoot())
        return std::nullopt;
    return runAsNobody(check);
}

} // namespace SorrelTesting
