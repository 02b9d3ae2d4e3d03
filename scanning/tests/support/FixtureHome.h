#pragma once

#include "core/Timestamp.h"
#include "testing/TempFolder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace SorrelScanningTests {

// A fresh home folder that HOME points at for the life of the object.
using FixtureHome = SorrelTesting::TempHome;
using SorrelTesting::allocated;
using SorrelTesting::runningAsRoot;
using SorrelTesting::runWithoutPrivileges;

// Writes `size` bytes to a file, creating its parent folders; returns the path.
std::filesystem::path writeFile(const std::filesystem::path &path, std::int64_t size);

// A file of `logicalSize` bytes of which only the first `writtenBytes` hold data.
std::filesystem::path writeSparseFile(const std::filesystem::path &path, std::int64_t logicalSize,
                                      std::int64_t writtenBytes);

// Sets the modification (and access) time of an entry itself.
void setModified(const std::filesystem::path &path, SorrelCore::Timestamp time);

// The number of threads of this process.
std::size_t threadCount();

// The number of threads of this process once it has come down to `expected`, or after ten
// seconds if it does not: a thread whose join has returned is still listed for a moment while
// the system finishes ending it.
std::size_t threadCountOnceEnded(std::size_t expected);

} // namespace SorrelScanningTests
