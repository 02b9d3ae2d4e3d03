#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace SorrelAppsTest {

// A fresh folder under the system's temporary folder, removed with everything in it at the
// end; HOME points into it for the folder's lifetime, so no test ever reads the real home.
class TempHome final
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    const std::filesystem::path &root() const { return m_root; }
    const std::filesystem::path &home() const { return m_home; }

private:
    std::filesystem::path m_root;
    std::filesystem::path m_home;
    std::optional<std::string> m_previousHome;
};

// Creates the parent folders and writes `content` to `path`.
void writeFile(const std::filesystem::path &path, const std::string &content);

} // namespace SorrelAppsTest
