#include "FixtureHome.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace SorrelScanningTests {

namespace fs = std::filesystem;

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

std::size_t threadCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &task : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

std::size_t threadCountOnceEnded(std::size_t expected)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t count = threadCount();
    while (count > expected && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = threadCount();
    }
    return count;
}

} // namespace SorrelScanningTests
