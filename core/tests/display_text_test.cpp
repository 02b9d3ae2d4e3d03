#include "core/DisplayText.h"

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
