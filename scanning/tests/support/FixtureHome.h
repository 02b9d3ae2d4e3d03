#pragma once

#include "core/Timestamp.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace SorrelScanningTests {

// A fresh home folder in the system's temporary folder. $HOME points at it for the life of
// the object (the old value comes back afterwards) and it is removed with everything in it.
class FixtureHome final
{
public:
    FixtureHome();
    ~FixtureHome();
    FixtureHome(const FixtureHome &) = delete;
    FixtureHome &operator=(const FixtureHome &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path &relative) const
    {
        return m_path / relative;
    }

private:
    std::filesystem::path m_path;
    bool m_hadHome = false;
    std::string m_oldHome;
};

// Writes `size` bytes to a file, creating its parent folders; returns the path.
std::filesystem::path writeFile(const std::filesystem::path &path, std::int64_t size);

// A file of `logicalSize` bytes of which only the first `writtenBytes` hold data.
std::filesystem::path writeSparseFile(const std::filesystem::path &path, std::int64_t logicalSize,
                                      std::int64_t writtenBytes);

// Sets the modification (and access) time of an entry itself.
void setModified(const std::filesystem::path &path, SorrelCore::Timestamp time);

// The space the entry itself occupies on disk, as the scan measures it.
std::int64_t allocated(const std::filesystem::path &path);

// True when the tests run as root, for whom permissions restrict nothing.
bool runningAsRoot();

// Runs `check` as an ordinary user, for whom permissions do restrict: in this process when it
// does not run as root; otherwise in a child process switched to the user "nobody", after
// `tree` and everything in it was handed to that user. Returns what `check` returned, or -1
// when the child could not be run.
int asOrdinaryUser(const std::filesystem::path &tree, const std::function<int()> &check);

// The number of threads of this process.
std::size_t threadCount();

} // namespace SorrelScanningTests
