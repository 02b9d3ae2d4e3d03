#include "organisation/tests/support/TempHome.h"

#include "platform/FileMove.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace SorrelOrganisationTests {

namespace {

std::optional<std::string> environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char *name, const std::optional<std::string> &value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

} // namespace

TempHome::TempHome() : m_oldHome(environment("HOME")), m_oldDataHome(environment("XDG_DATA_HOME"))
{
    std::string pattern = (std::filesystem::temp_directory_path() / "sorrel-home-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary home");
    m_path = pattern;
    setenv("HOME", m_path.c_str(), 1);
    setenv("XDG_DATA_HOME", (m_path / ".local" / "share").c_str(), 1);
}

TempHome::~TempHome()
{
    restore("HOME", m_oldHome);
    restore("XDG_DATA_HOME", m_oldDataHome);
    SorrelPlatform::removeTree(m_path);
}

void writeFile(const std::filesystem::path &path, std::string_view bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream)
        throw std::runtime_error("cannot write " + path.string());
}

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

std::int64_t allocated(const std::filesystem::path &path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_blocks) * 512
                                             : -1;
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
