#pragma once

#include "testing/TempFolder.h"

#include <chrono>
#include <optional>

namespace SorrelTesting {

// Central European time as a POSIX rule, so that tests need no zone database: summer time from
// the last Sunday of March, 02:00, to the last Sunday of October, 03:00.
inline constexpr const char *berlinTimeZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// Sets the time zone (TZ, a zone name or a POSIX rule) for the life of the object, then puts
// the old one back; local-time conversions follow it at once.
class ScopedTimeZone final
{
public:
    explicit ScopedTimeZone(const char *zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    std::optional<ScopedEnvironment> m_zone;
};

// A wall-clock time of the current time zone; a time that a daylight-saving change repeats is
// taken in standard time.
std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute,
                                                int second = 0);

} // namespace SorrelTesting
