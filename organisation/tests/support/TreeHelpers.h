#pragma once

#include "testing/TempFolder.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace SorrelOrganisationTests {

using SorrelTesting::allocated;
using SorrelTesting::TempHome;
using SorrelTesting::writeFile;

// The whole content of a file; empty when it cannot be read.
std::string readAll(const std::filesystem::path &path);
// Sets the modification time of an entry itself (a link is not followed).
void setModified(const std::filesystem::path &path, std::chrono::system_clock::time_point time);
// Every entry below `root` with its kind and content (or link target), one per line, sorted:
// two trees with the same description hold the same things in the same places.
std::string describeTree(const std::filesystem::path &root);

} // namespace SorrelOrganisationTests
