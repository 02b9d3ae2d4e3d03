#include "organisation/tests/support/TreeHelpers.h"

#include "platform/FileMove.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace SorrelOrganisationTests {

std::string readAll(const std::filesystem::path &path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

void setModified(const std::filesystem::path &path, std::chrono::system_clock::time_point time)
{
    const auto since = time.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(seconds.count()),
         static_cast<long>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())}};
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the time of " + path.string());
}

std::string describeTree(const std::filesystem::path &root)
{
    std::set<std::string> lines;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const auto &path = it->path();
        const auto status = std::filesystem::symlink_status(path);
        std::string line = path.lexically_relative(root).string();
        if (std::filesystem::is_symlink(status))
            line += " -> " + std::filesystem::read_symlink(path).string();
        else if (std::filesystem::is_directory(status))
            line += "/";
        else
            line += ": " + readAll(path);
        lines.insert(line);
    }
    std::string text;
    for (const auto &line : lines)
        text += line + "\n";
    return text;
}

} // namespace SorrelOrganisationTests
