/*
 * Switches the process's time zone through TZ and converts wall-clock fields to time points with
 * mktime, which reads that zone.
 */
#include "testing/TimeZone.h"

#include <ctime>

namespace SorrelTesting {

ScopedTimeZone::ScopedTimeZone(const char *zone)
{
    m_zone.emplace("TZ", zone);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    // Reset here rather than left to the member's destructor, which would run only after tzset had
    // read TZ.
    m_zone.reset();
    tzset();
}

std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute,
                                                int second)
{
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&fields));
}

} // namespace SorrelTesting
