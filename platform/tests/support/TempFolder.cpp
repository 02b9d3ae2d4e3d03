#include "platform/tests/support/TempFolder.h"

#include "platform/FileMove.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace SorrelPlatformTests {

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "sorrel-platform-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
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

ScopedEnvironment::ScopedEnvironment(const char *name, const char *value) : m_name(name)
{
    if (const char *old = std::getenv(name)) {
        m_hadValue = true;
        m_oldValue = old;
    }
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (m_hadValue)
        setenv(m_name.c_str(), m_oldValue.c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

bool runningAsRoot()
{
    return geteuid() == 0;
}

} // namespace SorrelPlatformTests
