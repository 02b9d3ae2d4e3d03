#include "SorrelApp/state/NextRunDate.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace SorrelApp;
using namespace std::chrono_literals;
using SorrelCore::Timestamp;
using SorrelPersistence::ScheduledTaskFrequency;
using SorrelTesting::ScopedEnvironment;

namespace {

// Central European time written as a POSIX rule, so the test needs no zone database: summer
// time from the last Sunday of March, 02:00, to the last Sunday of October, 03:00.
constexpr const char *berlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// A time zone for the life of the object.
class ScopedTimeZone final
{
public:
    explicit ScopedTimeZone(const char *zone) : m_zone("TZ", zone) { ::tzset(); }
    ~ScopedTimeZone() { ::tzset(); }

private:
    ScopedEnvironment m_zone;
};

// A wall-clock time of the current zone; a time that a daylight-saving change repeats is
// taken in standard time.
Timestamp local(int year, int month, int day, int hour, int minute)
{
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&fields));
}

} // namespace

TEST(NextRunDate, StepsOnTheLocalCalendar)
{
    ScopedTimeZone zone(berlin);
    struct Case
    {
        const char *name;
        Timestamp after;
        ScheduledTaskFrequency frequency;
        Timestamp expected;
        std::chrono::hours elapsed;
    };
    const Case cases[] = {
        {"daily", local(2026, 3, 1, 10, 0), ScheduledTaskFrequency::daily, local(2026, 3, 2, 10, 0),
         24h},
        {"daily into summer time", local(2026, 3, 28, 10, 0), ScheduledTaskFrequency::daily,
         local(2026, 3, 29, 10, 0), 23h},
        {"daily out of summer time", local(2026, 10, 24, 10, 0), ScheduledTaskFrequency::daily,
         local(2026, 10, 25, 10, 0), 25h},
        {"daily over the year's end", local(2026, 12, 31, 23, 59), ScheduledTaskFrequency::daily,
         local(2027, 1, 1, 23, 59), 24h},
        {"daily onto a skipped hour", local(2026, 3, 28, 2, 30), ScheduledTaskFrequency::daily,
         local(2026, 3, 29, 3, 30), 24h},
        {"weekly", local(2026, 6, 3, 8, 15), ScheduledTaskFrequency::weekly,
         local(2026, 6, 10, 8, 15), 168h},
        {"weekly into summer time", local(2026, 3, 25, 10, 0), ScheduledTaskFrequency::weekly,
         local(2026, 4, 1, 10, 0), 167h},
        {"monthly", local(2026, 5, 15, 9, 0), ScheduledTaskFrequency::monthly,
         local(2026, 6, 15, 9, 0), 744h},
        {"monthly into summer time", local(2026, 3, 15, 9, 0), ScheduledTaskFrequency::monthly,
         local(2026, 4, 15, 9, 0), 743h},
        {"monthly from the 31st", local(2026, 1, 31, 10, 0), ScheduledTaskFrequency::monthly,
         local(2026, 2, 28, 10, 0), 672h},
        {"monthly from the 31st of a leap year", local(2024, 1, 31, 10, 0),
         ScheduledTaskFrequency::monthly, local(2024, 2, 29, 10, 0), 696h},
        {"monthly over the year's end", local(2026, 12, 31, 7, 0), ScheduledTaskFrequency::monthly,
         local(2027, 1, 31, 7, 0), 744h},
    };
    for (const Case &c : cases) {
        const auto next = nextRunDate(c.after, c.frequency);
        ASSERT_TRUE(next) << c.name;
        EXPECT_EQ(*next, c.expected) << c.name;
        EXPECT_EQ(*next - c.after, c.elapsed) << c.name;
    }
}

TEST(NextRunDate, GivesNoneForUndatedFrequenciesAndUnholdableDates)
{
    ScopedTimeZone zone(berlin);
    const Timestamp someTime = local(2026, 3, 1, 10, 0);
    for (const auto frequency :
         {ScheduledTaskFrequency::onLowDiskSpace, ScheduledTaskFrequency::onLogin,
          ScheduledTaskFrequency::onExternalDriveAttach, ScheduledTaskFrequency::beforeShutdown,
          ScheduledTaskFrequency::manual})
        EXPECT_EQ(nextRunDate(someTime, frequency), std::nullopt) << toText(frequency);
    EXPECT_EQ(nextRunDate(Timestamp::max() - 1h, ScheduledTaskFrequency::daily), std::nullopt);
}

TEST(NextRunDate, KeepsTheTimeBelowAMillisecondAndFollowsTheZone)
{
    struct Case
    {
        const char *zone;
        std::chrono::hours elapsed; // from 28 March 2026, 10:00 local
    };
    const Case cases[] = {{"UTC0", 24h}, {berlin, 23h}, {"EST5EDT,M3.2.0,M11.1.0", 24h}};
    for (const Case &c : cases) {
        ScopedTimeZone zone(c.zone);
        const Timestamp after = local(2026, 3, 28, 10, 0) + 123456789ns;
        EXPECT_EQ(nextRunDate(after, ScheduledTaskFrequency::daily), after + c.elapsed) << c.zone;
    }
}
