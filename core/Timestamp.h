#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace SorrelCore {

// An absolute point in time.
using Timestamp = std::chrono::system_clock::time_point;

inline Timestamp now()
{
    return std::chrono::system_clock::now();
}

// Seconds since the Unix epoch as a floating-point number, and back.
double toUnixSeconds(Timestamp time);
Timestamp fromUnixSeconds(double seconds);

// ISO-8601 in UTC with exactly three fractional digits: "2026-12-17T04:00:00.123Z".
// Milliseconds are truncated toward the past, so a time before 1970 still writes a valid text.
std::string toIso8601(Timestamp time);

// Parses ISO-8601 with a date, a time, fractional seconds (one to nine digits) and a zone
// ("Z" or "+hh:mm"/"-hh:mm"). A text without fractional seconds is refused, as is anything
// that is not a real calendar time or lies outside the years a Timestamp can hold (1677 to
// 2262). Never throws.
std::optional<Timestamp> parseIso8601(std::string_view text);

// The same, but fractional seconds may be absent. For texts that come from outside.
std::optional<Timestamp> parseIso8601Lenient(std::string_view text);

} // namespace SorrelCore
