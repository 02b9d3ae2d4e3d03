#include "reports/ReportFormatting.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <string>

namespace SorrelReports {
namespace {

TEST(ReportFormatting, CountedNounsTakeAnSExceptForOne)
{
    EXPECT_EQ(countedNoun(0, "item"), "0 items");
    EXPECT_EQ(countedNoun(1, "finding"), "1 finding");
    EXPECT_EQ(countedNoun(2, "app"), "2 apps");
}

TEST(ReportFormatting, PathsArePlainFileSystemPaths)
{
    const struct
    {
        const char *path;
        const char *text;
    } cases[] = {
        {"/tmp/a b/%20.txt", "/tmp/a b/%20.txt"}, {"/tmp/folder/", "/tmp/folder"},
        {"/tmp/folder//", "/tmp/folder"},         {"/", "/"},
        {"/tmp/bad\xFF", "/tmp/bad\xEF\xBF\xBD"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reportPathText(c.path), c.text) << c.path;
}

TEST(ReportFormatting, DatesAreTheLocaleNumericDateAndShortLocalTime)
{
    const std::string previousLocale = std::setlocale(LC_TIME, nullptr);
    std::setlocale(LC_TIME, "C");
    // 2026-12-17 04:05:59.900 UTC
    const SorrelCore::Timestamp instant =
        SorrelCore::Timestamp(std::chrono::milliseconds(1797480359900));
    const struct
    {
        const char *zone;
        const char *text;
    } cases[] = {
        {"UTC0", "12/17/26 04:05"},
        {"EST5", "12/16/26 23:05"},
        {"IST-5:30", "12/17/26 09:35"},
    };
    for (const auto &c : cases) {
        {
            const SorrelTesting::ScopedEnvironment zone("TZ", c.zone);
            tzset();
            EXPECT_EQ(reportDateText(instant), c.text) << c.zone;
        }
        tzset();
    }
    std::setlocale(LC_TIME, previousLocale.c_str());
}

} // namespace
} // namespace SorrelReports
