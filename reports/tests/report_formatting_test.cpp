#include "reports/ReportFormatting.h"

#include <gtest/gtest.h>

namespace SorrelReports {
namespace {

TEST(ReportFormatting, CountedNounsTakeAnSExceptForOne)
{
    EXPECT_EQ(countedNoun(0, "item"), "0 items");
    EXPECT_EQ(countedNoun(1, "finding"), "1 finding");
    EXPECT_EQ(countedNoun(2, "app"), "2 apps");
}

} // namespace
} // namespace SorrelReports
