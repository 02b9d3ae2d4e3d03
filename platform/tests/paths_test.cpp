#include "platform/Paths.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

using namespace SorrelPlatform;
using SorrelTesting::ScopedEnvironment;

TEST(Paths, FollowHomeAndDataHome)
{
    struct Case
    {
        const char *name;
        const char *home;
        const char *dataHome;
        std::filesystem::path expectedSupport;
    };
#ifdef __APPLE__
    const Case cases[] = {
        {"home only", "/tmp/fixture-home", nullptr,
         "/tmp/fixture-home/Library/Application Support"},
    };
#else
    const Case cases[] = {
        {"data home set", "/tmp/fixture-home", "/tmp/fixture-data", "/tmp/fixture-data"},
        {"data home unset", "/tmp/fixture-home", nullptr, "/tmp/fixture-home/.local/share"},
        {"data home empty", "/tmp/fixture-home", "", "/tmp/fixture-home/.local/share"},
        {"data home relative", "/tmp/fixture-home", "relative/data",
         "/tmp/fixture-home/.local/share"},
    };
#endif
    for (const Case &c : cases) {
        ScopedEnvironment home("HOME", c.home);
        ScopedEnvironment dataHome("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(homeDirectory(), c.home) << c.name;
        EXPECT_EQ(applicationSupportDirectory(), c.expectedSupport) << c.name;
        EXPECT_EQ(sorrelSupportDirectory(), c.expectedSupport / "com.quillmere.Sorrel") << c.name;
    }
}

TEST(Paths, HomeFallsBackToThePasswordDatabase)
{
    ScopedEnvironment home("HOME", nullptr);
    std::filesystem::path fallback = homeDirectory();
    EXPECT_FALSE(fallback.empty());
    EXPECT_TRUE(fallback.is_absolute());
}
