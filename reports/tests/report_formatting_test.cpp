#include "reports/ReportFormatting.h"

#include <gtest/gtest.h>

namespace SorrelReports {
namespace {

TEST(ReportFormatting, ByteCountsUseDecimalUnitsChosenByMagnitude)
{
    const struct
    {
        std::int64_t bytes;
        const char *text;
    } cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        {999'999, "1 MB"},
        {1'234'567, "1.2 MB"},
        {1'000'000, "1 MB"},
        {1'234'567'890, "1.23 GB"},
        {1'500'000'000, "1.5 GB"},
        {2'000'000'000'000, "2 TB"},
        {-1500, "-2 KB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reportByteCount(c.bytes), c.text) << c.bytes;
}

TEST(ReportFormatting, CountedNounsTakeAnSExceptForOne)
{
    EXPECT_EQ(countedNoun(0, "item"), "0 items");
    EXPECT_EQ(countedNoun(1, "finding"), "1 finding");
    EXPECT_EQ(countedNoun(2, "app"), "2 apps");
}

} // namespace
} // namespace SorrelReports
