#pragma once

#include "testing/TempFolder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace SorrelTestSupport {

// A fresh folder below the system's temporary folder, removed with everything in it at the end
// of the test. Its name holds a non-ASCII character, as users' folders do.
class TestTree final : public SorrelTesting::TempFolder
{
public:
    TestTree() : TempFolder("sorrel-test-\xC3\xA9") {}

    const std::filesystem::path &root() const { return path(); }
    std::filesystem::path operator/(std::string_view relative) const { return path() / relative; }

    // Writes a file (and its folders) below the root and answers its path.
    std::filesystem::path write(std::string_view relative, std::string_view bytes) const
    {
        const auto file = path() / relative;
        SorrelTesting::writeFile(file, bytes);
        return file;
    }

    // Sets a file's modification time to the given number of seconds since 1970.
    static void setModified(const std::filesystem::path &path, std::int64_t unixSeconds)
    {
        std::filesystem::last_write_time(
            path, std::filesystem::file_time_type::clock::from_sys(
                      std::chrono::sys_seconds{std::chrono::seconds{unixSeconds}}));
    }

    // Sets an extended attribute in the user namespace, as the platform layer stores the
    // system's attribute names on Linux. False where the file system has no such attributes.
    static bool setUserAttribute(const std::filesystem::path &path, const std::string &name,
                                 std::string_view value)
    {
        return setxattr(path.c_str(), ("user." + name).c_str(), value.data(), value.size(), 0) == 0;
    }
};

// Deterministic filler bytes: the same seed gives the same bytes.
inline std::string patternBytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto &byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xff);
    }
    return bytes;
}

} // namespace SorrelTestSupport
