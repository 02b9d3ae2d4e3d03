/*
 * Checks nextRunDate, which takes a time and a frequency and gives the next run as an optional
 * timestamp. Daily, weekly and monthly steps keep the local wall clock, so the real hours between
 * runs change with summer time, while the other frequencies give nullopt. A ScopedTimeZone has to
 * be in place before a local time is built, since the inputs and the answers both depend on the
 * zone.
 */
#include "SorrelApp/state/NextRunDate.h"

#include "testing/TimeZone.h"

#include <gtest/gtest.h>

using namespace SorrelApp;
using namespace std::chrono_literals;
using SorrelCore::Timestamp;
using SorrelPersistence::ScheduledTaskFrequency;
using SorrelTesting::ScopedTimeZone;

namespace {

constexpr const char *berlin = SorrelTesting::berlinTimeZone;

Timestamp local(int year, int month, int day, int hour, int minute)
{
    return SorrelTesting::localTime(year, month, day, hour, minute);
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
        // Real hours from after to expected, written by hand because both timestamps come from the
        // same local-time helper. 10:00 on 28 March to 10:00 on 29 March is 23h, as Berlin skips
        // an hour that night.
        std::chrono::hours elapsed;
    };
    // 02:30 does not exist in Berlin on 29 March 2026: 24 hours after 02:30 winter time is 03:30
    // summer time. A month step past the end of a month stops at its last day, so 31 January gives
    // 28 February, or the 29th in 2024.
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
    // A day's step does not fit in the one hour left below the largest timestamp, so the result
    // must be nullopt and not a wrapped value.
    EXPECT_EQ(nextRunDate(Timestamp::max() - 1h, ScheduledTaskFrequency::daily), std::nullopt);
}

TEST(NextRunDate, KeepsTheTimeBelowAMillisecondAndFollowsTheZone)
{
    struct Case
    {
        const char *zone;
        std::chrono::hours elapsed; // from 28 March 2026, 10:00 local
    };
    // The third zone's rule starts summer time on the second Sunday of March, the 8th in 2026, so
    // its clocks have already changed by the 28th and the day keeps 24 hours.
    const Case cases[] = {{"UTC0", 24h}, {berlin, 23h}, {"EST5EDT,M3.2.0,M11.1.0", 24h}};
    for (const Case &c : cases) {
        ScopedTimeZone zone(c.zone);
        const Timestamp after = local(2026, 3, 28, 10, 0) + 123456789ns;
        EXPECT_EQ(nextRunDate(after, ScheduledTaskFrequency::daily), after + c.elapsed) << c.zone;
    }
}
