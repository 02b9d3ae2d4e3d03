#include "core/DisplayText.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace SorrelCore;

TEST(DisplayText, ByteCountsUseDecimalFileUnits)
{
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {4096, "4 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},
        {100'003'840, "100 MB"},
        {1'260'000, "1.3 MB"},
        {1'500'000'000, "1.5 GB"},
        {2'000'000'000'000, "2 TB"},
        {-4096, "-4 KB"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(byteCountText(bytes), text) << bytes;
}

TEST(DisplayText, AbbreviatedDatesShowDayMonthAndYear)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(abbreviatedDateText(*parseIso8601("2026-12-07T23:30:00.000Z")), "7 Dec 2026");
    EXPECT_EQ(abbreviatedDateText(*parseIso8601("1999-01-31T00:00:00.000Z")), "31 Jan 1999");
}

TEST(DisplayText, LocalTimesFollowTheZoneAndTheFormat)
{
    // 2026-12-17 04:05:59.900 UTC
    const Timestamp instant = Timestamp(std::chrono::milliseconds(1797480359900));
    const struct
    {
        const char *zone;
        const char *format;
        std::string text;
    } cases[] = {
        {"UTC0", "%Y-%m-%d %H:%M:%S", "2026-12-17 04:05:59"},
        {"EST5", "%Y-%m-%d %H:%M", "2026-12-16 23:05"},
        {"IST-5:30", "%d %b %Y %H:%M", "17 Dec 2026 09:35"},
        {"UTC0", "", ""},
        {"UTC0", "%Y %Y %Y %Y %Y %Y %Y %Y %Y %Y %Y %Y %Y", ""},
    };
    for (const auto &c : cases) {
        {
            const SorrelTesting::ScopedEnvironment zone("TZ", c.zone);
            ::tzset();
            EXPECT_EQ(localTimeText(instant, c.format), c.text) << c.zone << " " << c.format;
        }
        ::tzset();
    }
}
