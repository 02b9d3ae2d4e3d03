#pragma once

#include "core/Timestamp.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace SorrelReports {

// A report date: the current C locale's numeric date followed by the short time, in the local
// time zone ("12/17/26 04:00" in the C locale, "17.12.2026 04:00" in a German one).
std::string reportDateText(SorrelCore::Timestamp time);

// A path as a report shows it: the plain file-system path, without a trailing separator (a
// folder "/tmp/x/" shows as "/tmp/x"), invalid UTF-8 replaced.
std::string reportPathText(const std::filesystem::path &path);

// The parts with the separator between each two.
std::string joined(const std::vector<std::string> &parts, std::string_view separator);

// "<count> <noun>" with "s" appended unless count is exactly 1.
std::string countedNoun(std::int64_t count, const std::string &noun);

} // namespace SorrelReports
