#include "FixtureHome.h"

#include "platform/FileFacts.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace SorrelScanningTests {

namespace fs = std::filesystem;

FixtureHome::FixtureHome()
{
    std::string pattern = (fs::temp_directory_path() / "sorrel-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary home");
    m_path = pattern;
    if (const char *home = std::getenv("HOME")) {
        m_hadHome = true;
        m_oldHome = home;
    }
    ::setenv("HOME", m_path.c_str(), 1);
}

FixtureHome::~FixtureHome()
{
    if (m_hadHome)
        ::setenv("HOME", m_oldHome.c_str(), 1);
    else
        ::unsetenv("HOME");
    // Make every folder writable again, in case a test took the permissions away.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(m_path, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(m_path, error);
}

fs::path writeFile(const fs::path &path, std::int64_t size)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string chunk(64 * 1024, 'x');
    for (std::int64_t left = size; left > 0;) {
        const auto count = std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size()));
        out.write(chunk.data(), count);
        left -= count;
    }
    return path;
}

fs::path writeSparseFile(const fs::path &path, std::int64_t logicalSize, std::int64_t writtenBytes)
{
    writeFile(path, writtenBytes);
    fs::resize_file(path, static_cast<std::uintmax_t>(logicalSize));
    return path;
}

void setModified(const fs::path &path, SorrelCore::Timestamp time)
{
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the time of " + path.string());
}

std::int64_t allocated(const fs::path &path)
{
    const auto facts = SorrelPlatform::fileFacts(path);
    return facts ? facts->allocatedSize : -1;
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

int asOrdinaryUser(const fs::path &tree, const std::function<int()> &check)
{
    if (!runningAsRoot())
        return check();
    constexpr uid_t nobody = 65534;
    std::error_code error;
    if (::lchown(tree.c_str(), nobody, nobody) != 0)
        return -1;
    for (auto it = fs::recursive_directory_iterator(tree, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (::lchown(it->path().c_str(), nobody, nobody) != 0)
            return -1;
    }
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(255);
        ::_exit(check());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

std::size_t threadCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &task : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

} // namespace SorrelScanningTests
