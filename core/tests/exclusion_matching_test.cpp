#include "core/ExclusionMatching.h"

#include "platform/FileFacts.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace SorrelCore;
namespace fs = std::filesystem;

using SorrelTesting::TempFolder;

TEST(ExclusionMatching, MatchesTheFolderAndEverythingBelowItOnly)
{
    struct Case
    {
        const char *candidate;
        std::set<fs::path> excluded;
        bool expected;
    };
    const std::set<fs::path> cache{"/Users/a/Cache"};
    const std::vector<Case> cases{
        {"/Users/a/Cache", cache, true},
        {"/Users/a/Cache/x/y", cache, true},
        {"/Users/a/Cache/", cache, true},
        {"/Users/a/Cache2", cache, false},
        {"/Users/a", cache, false},
        {"/users/a/cache/x", cache, false},
        {"/Users/a/b/../Cache/x", {"/Users/a/Cache/"}, true},
        {"/Users/a/b/../Cache/x", {"/Users/a/./Cache"}, true},
        {"/Users/a/./Cache//x", {"/Users/a/Cache"}, true},
        {"/Users/a/Cache/..", cache, false},
        {"/Users/a/Cache", {}, false},
        {"/Users/a/Cache", {"/Users/b", "/Users/a/Cache"}, true},
        {"/a%20b/x", {"/a b"}, false},
        {"/anything/at/all", {"/"}, true},
        {"/", {"/.."}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExclusionMatching::isExcluded(c.candidate, c.excluded), c.expected)
            << c.candidate;
}

TEST(ExclusionMatching, StandardizesLexically)
{
    const std::vector<std::pair<fs::path, std::string>> cases{
        {"/", "/"},   {"/a/b/", "/a/b"},      {"//a//b", "/a/b"}, {"/a/./b/../c", "/a/c"},
        {"/..", "/"}, {"/a/b/../../..", "/"},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(ExclusionMatching::standardizedPath(path), expected) << path;
    EXPECT_EQ(ExclusionMatching::standardizedPath("rel/x"),
              ExclusionMatching::standardizedPath(fs::current_path() / "rel/x"));
}

TEST(ExclusionMatching, ComparesAPathReachedThroughALinkAsWritten)
{
    TempFolder temp;
    const auto real = temp.path() / "real";
    fs::create_directory(real);
    fs::create_directory_symlink(real, temp.path() / "link");
    const std::set<fs::path> excluded{real};
    EXPECT_TRUE(ExclusionMatching::isExcluded(real / "x", excluded));
    EXPECT_FALSE(ExclusionMatching::isExcluded(temp.path() / "link" / "x", excluded));
}

TEST(PackageTest, LooksOnlyAtTheLastExtension)
{
    const std::vector<std::pair<fs::path, bool>> cases{
        {"/x/y.kext", true},
        {"/x/X.Framework", true},
        {"/Pictures/Photos Library.PhotosLibrary", true},
        {"/Applications/Tool.APP/", true},
        {"Lib.fcpbundle", true},
        {"/x/a.b/y.zip", false},
        {"/x/x", false},
        {"/x/x.app.zip", false},
        {"/x/bundle", false},
        {"/x.app/inner", false},
        {"/", false},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(isPackage(path), expected) << path;
}

TEST(CloudPlaceholderTest, ReadsTheDownloadStatusMarker)
{
    TempFolder temp;
    const auto probe = temp.path() / "probe";
    std::ofstream(probe) << "x";
    if (!SorrelPlatform::setExtendedAttribute(probe, cloudStatusAttribute, "current"))
        GTEST_SKIP() << "this file system does not keep user extended attributes";

    struct Case
    {
        const char *name;
        std::optional<std::string> status; // nullopt: no marker at all
        bool expected;
    };
    const std::vector<Case> cases{
        {"local file", std::nullopt, false},
        {"complete and current", "current", false},
        {"not downloaded", "notDownloaded", true},
        {"an older local copy", "downloaded", true},
        {"status unknown", "", true},
    };
    for (const auto &c : cases) {
        const auto file = temp.path() / c.name;
        std::ofstream(file) << "content";
        if (c.status) {
            ASSERT_TRUE(
                SorrelPlatform::setExtendedAttribute(file, cloudStatusAttribute, *c.status));
        }
        EXPECT_EQ(isCloudOnly(file), c.expected) << c.name;
    }
    EXPECT_FALSE(isCloudOnly(temp.path() / "missing"));
    EXPECT_FALSE(isCloudOnly(temp.path()));
}
