#include "TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace SorrelAppsTest {

TempHome::TempHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "sorrel-apps-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    m_root = pattern;
    m_home = m_root / "home";
    std::filesystem::create_directories(m_home);
    if (const char *home = std::getenv("HOME"))
        m_previousHome = home;
    ::setenv("HOME", m_home.c_str(), 1);
}

TempHome::~TempHome()
{
    if (m_previousHome)
        ::setenv("HOME", m_previousHome->c_str(), 1);
    else
        ::unsetenv("HOME");
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

void writeFile(const std::filesystem::path &path, const std::string &content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace SorrelAppsTest
