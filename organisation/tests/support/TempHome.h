#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace SorrelOrganisationTests {

// A fresh temporary folder that stands in for the user's home: HOME and XDG_DATA_HOME point
// into it for the life of the object, and it is removed with everything in it at the end.
class TempHome final
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path &relative) const
    {
        return m_path / relative;
    }

private:
    std::filesystem::path m_path;
    std::optional<std::string> m_oldHome;
    std::optional<std::string> m_oldDataHome;
};

// Writes bytes to a file, creating its parent folders.
void writeFile(const std::filesystem::path &path, std::string_view bytes);
// The whole content of a file; empty when it cannot be read.
std::string readAll(const std::filesystem::path &path);
// Sets the modification time of an entry itself (a link is not followed).
void setModified(const std::filesystem::path &path, std::chrono::system_clock::time_point time);
// The allocated size of an entry itself (st_blocks × 512); -1 when it cannot be examined.
std::int64_t allocated(const std::filesystem::path &path);
// Every entry below `root` with its kind and content (or link target), one per line, sorted:
// two trees with the same description hold the same things in the same places.
std::string describeTree(const std::filesystem::path &root);

} // namespace SorrelOrganisationTests
