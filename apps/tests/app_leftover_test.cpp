#include "apps/DefaultAppLeftoverEngine.h"
#include "core/Errors.h"
#include "platform/FileFacts.h"

#include "testing/StopWait.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace SorrelApps {
namespace {

namespace fs = std::filesystem;
using SorrelCore::AppLeftoverGroup;
using SorrelCore::InstalledApp;
using SorrelCore::OperationProgress;
using SorrelTesting::TempHome;
using SorrelTesting::writeFile;

InstalledApp installed(std::string bundleID)
{
    return InstalledApp{.bundleID = std::move(bundleID), .displayName = "x", .appPath = "/A.app"};
}

std::int64_t allocated(const fs::path &path)
{
    return SorrelPlatform::fileFacts(path)->allocatedSize;
}

TEST(BundleIdentifierTest, RecognisesTheIdentifierForm)
{
    const struct
    {
        const char *name;
        bool isIdentifier;
    } cases[] = {
        {"com.example.app", true},
        {"1.2", true},
        {"com..example", true},
        {".com.example.", true},
        {"com.my-app_2.x", true},
        {"caf\u00e9.app", true},                   // composed accent
        {"cafe\u0301.app", true},                  // decomposed: the accent belongs to the e
        {"\u0661\u0662.\u0663", true},             // Arabic-Indic digits
        {"\u4e2d\u6587.\u30a2\u30d7\u30ea", true}, // Chinese and Japanese letters
        {"a.\u00bd", true},                        // a number that is not a digit
        {"single", false},
        {"", false},
        {".", false},
        {"a b.c", false},
        {"-a.b", false},
        {"a._b", false},
        {"a.b-", true},
        {"a.\u0301b", false}, // a lone accent is no letter
        {"a.b!", false},
        {"a.b/c", false},
        {"a.b\xff", false},
        {"com.example.app.plist", true},
    };
    for (const auto &c : cases) {
        const auto result = bundleIdentifier(c.name);
        EXPECT_EQ(result.has_value(), c.isIdentifier) << c.name;
        if (result) {
            EXPECT_EQ(*result, c.name);
        }
    }
}

TEST(BundleIdentifierTest, StripsTheSuffixCaseSensitively)
{
    const struct
    {
        const char *name;
        const char *suffix;
        std::optional<std::string> identifier;
    } cases[] = {
        {"com.gone.app.plist", ".plist", "com.gone.app"},
        {"com.gone.app.PLIST", ".plist", std::nullopt},
        {"com.gone.app.plist.bak", ".plist", std::nullopt},
        {"single.plist", ".plist", std::nullopt},
        {".plist", ".plist", std::nullopt},
        {"com.gone.app.savedState", ".savedState", "com.gone.app"},
        {"com.gone.app.savedstate", ".savedState", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bundleIdentifier(c.name, c.suffix), c.identifier) << c.name;
}

TEST(BundleIdentifierTest, SourcesAreTheSixLibraryFoldersInOrder)
{
    const auto sources = leftoverSources("/home/u");
    const struct
    {
        const char *folder;
        double confidence;
        const char *entry;
        std::optional<std::string> identifier;
    } cases[] = {
        {"Preferences", 0.95, "a.b.plist", "a.b"},
        {"Containers", 0.95, "a.b", "a.b"},
        {"Saved Application State", 0.90, "a.b.savedState", "a.b"},
        {"Application Support", 0.70, "a.b", "a.b"},
        {"Caches", 0.70, "a.b", "a.b"},
        {"Logs", 0.60, "a.b", "a.b"},
    };
    ASSERT_EQ(sources.size(), std::size(cases));
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto &c = cases[i];
        EXPECT_EQ(sources[i].directory, fs::path("/home/u/Library") / c.folder) << c.folder;
        EXPECT_DOUBLE_EQ(sources[i].confidence, c.confidence) << c.folder;
        EXPECT_EQ(sources[i].deriveBundleID(c.entry), c.identifier) << c.folder;
    }
    EXPECT_EQ(sources[0].deriveBundleID("a.b"), std::nullopt);
}

class AppLeftoverTest : public ::testing::Test
{
protected:
    fs::path library(const std::string &folder) const { return temp.home() / "Library" / folder; }

    TempHome temp{"home"};
};

TEST_F(AppLeftoverTest, GroupsLeftoversOfRemovedApplications)
{
    writeFile(library("Preferences") / "com.gone.app.plist", std::string(4096, 'p'));
    writeFile(library("Caches") / "com.gone.app" / "cache.db", std::string(20000, 'c'));
    writeFile(library("Caches") / "com.gone.app" / ".hidden", std::string(20000, 'h'));
    writeFile(library("Logs") / "org.logs.only" / "log.txt", "log line\n");
    writeFile(library("Application Support") / "net.both.tool" / "data", "d");
    writeFile(library("Caches") / "net.both.tool" / "c", "c");
    writeFile(library("Saved Application State") / "com.saved.app.savedState" / "window", "w");
    writeFile(library("Containers") / "com.boxed.app" / "Data" / "x", "x");

    const DefaultAppLeftoverEngine engine(temp.home());
    const auto groups = engine.leftovers({});

    std::map<std::string, const AppLeftoverGroup *> byID;
    for (const auto &group : groups)
        byID[group.id] = &group;
    const struct
    {
        const char *bundleID;
        double confidence;
        std::vector<fs::path> paths;
    } cases[] = {
        {"com.gone.app",
         0.95,
         {library("Preferences") / "com.gone.app.plist", library("Caches") / "com.gone.app"}},
        {"com.boxed.app", 0.95, {library("Containers") / "com.boxed.app"}},
        {"com.saved.app", 0.90, {library("Saved Application State") / "com.saved.app.savedState"}},
        {"net.both.tool",
         0.70,
         {library("Application Support") / "net.both.tool", library("Caches") / "net.both.tool"}},
        {"org.logs.only", 0.60, {library("Logs") / "org.logs.only"}},
    };
    ASSERT_EQ(groups.size(), std::size(cases));
    for (const auto &c : cases) {
        ASSERT_TRUE(byID.contains(c.bundleID)) << c.bundleID;
        const AppLeftoverGroup &group = *byID[c.bundleID];
        EXPECT_EQ(group.bundleID, c.bundleID);
        EXPECT_EQ(group.appDisplayName, std::nullopt) << c.bundleID;
        EXPECT_TRUE(group.isOrphaned) << c.bundleID;
        EXPECT_DOUBLE_EQ(group.confidenceScore, c.confidence) << c.bundleID;
        std::vector<fs::path> paths;
        for (const auto &item : group.items) {
            paths.push_back(item.path);
            EXPECT_EQ(item.displayName, item.path.filename().string()) << c.bundleID;
            EXPECT_EQ(item.categoryID, "app-leftovers") << c.bundleID;
            EXPECT_EQ(item.riskLevel, SorrelCore::CleanupRiskLevel::advanced) << c.bundleID;
            EXPECT_EQ(item.reason, "Leftover from a removed app (" + group.bundleID + ")");
            EXPECT_EQ(item.relatedBundleID, group.bundleID);
            EXPECT_EQ(item.lastModifiedAt, SorrelPlatform::fileFacts(item.path)->modifiedAt);
            EXPECT_EQ(item.lastOpenedAt, std::nullopt);
            EXPECT_GE(item.sizeBytes, 1);
        }
        EXPECT_EQ(paths, c.paths) << c.bundleID;
    }
    // Groups come in the order their identifiers were first found.
    EXPECT_EQ(groups.front().bundleID, "com.gone.app");
    // A file counts its allocated size; a folder its visible files' allocated sizes.
    EXPECT_EQ(byID["com.gone.app"]->items[0].sizeBytes,
              allocated(library("Preferences") / "com.gone.app.plist"));
    EXPECT_EQ(byID["com.gone.app"]->items[1].sizeBytes,
              allocated(library("Caches") / "com.gone.app" / "cache.db"));
    EXPECT_NE(groups[0].items[0].id, groups[0].items[1].id);
}

TEST_F(AppLeftoverTest, SkipsInstalledSystemEmptyAndUnnamedEntries)
{
    const struct
    {
        const char *name;
        fs::path path;
        std::string content; // written as a file; a trailing "/" makes a folder
    } entries[] = {
        {"installed", library("Caches") / "com.x.y" / "f", "data"},
        {"Apple's", library("Preferences") / "com.apple.finder.plist", "data"},
        {"Apple's folder", library("Containers") / "com.apple.mail" / "f", "data"},
        {"not an identifier", library("Containers") / "single" / "f", "data"},
        {"space", library("Containers") / "a b.c" / "f", "data"},
        {"capital suffix", library("Preferences") / "com.x.PLIST", "data"},
        {"further extension", library("Preferences") / "com.x.plist.bak", "data"},
        {"zero-length file", library("Logs") / "com.empty.file", ""},
        {"hidden", library("Caches") / ".com.hidden.app" / "f", "data"},
    };
    for (const auto &e : entries)
        writeFile(e.path, e.content);
    fs::create_directories(library("Caches") / "com.empty.folder");
    writeFile(library("Caches") / "com.hidden.only" / ".DS_Store", "hidden content only");
    // A link is judged as itself: a link to a large file counts its own size (none here).
    writeFile(temp.path() / "elsewhere" / "big", std::string(100000, 'b'));
    fs::create_symlink(temp.path() / "elsewhere" / "big", library("Logs") / "com.link.file");
    fs::create_symlink(temp.path() / "nowhere", library("Logs") / "com.broken.link");

    const DefaultAppLeftoverEngine engine(temp.home());
    const auto groups = engine.leftovers({installed("com.x.y")});
    for (const auto &group : groups)
        ADD_FAILURE() << "unexpected group " << group.bundleID;
}

// A file with several names (hard links) counted as space freed though a name elsewhere kept
// it on disk.
TEST_F(AppLeftoverTest, AFileWithAnotherNameElsewhereFreesNothing)
{
    const fs::path folder = library("Caches") / "com.linked.app";
    const fs::path elsewhere = temp.path() / "elsewhere";
    writeFile(folder / "own.db", std::string(8000, 'o'));
    writeFile(folder / "twice.db", std::string(12000, 't'));
    fs::create_directories(folder / "sub");
    fs::create_hard_link(folder / "twice.db", folder / "sub" / "twice again.db");
    writeFile(elsewhere / "shared.db", std::string(30000, 's'));
    fs::create_hard_link(elsewhere / "shared.db", folder / "shared.db");
    fs::create_directories(library("Preferences"));
    fs::create_hard_link(elsewhere / "shared.db", library("Preferences") / "com.linked.app.plist");

    const auto groups = DefaultAppLeftoverEngine(temp.home()).leftovers({});
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].items.size(), 1u);
    EXPECT_EQ(groups[0].items[0].path, folder);
    EXPECT_EQ(groups[0].items[0].sizeBytes,
              allocated(folder / "own.db") + allocated(folder / "twice.db"));
}

// A Library folder that is a link (caches kept on another disk, say) is searched through the
// link; a leftover that is itself a link is judged as the link.
TEST_F(AppLeftoverTest, ALibraryFolderThatIsALinkIsSearchedThroughIt)
{
    const fs::path elsewhere = temp.path() / "Other Disk";
    writeFile(elsewhere / "Caches" / "com.moved.app" / "cache.db", std::string(5000, 'c'));
    writeFile(elsewhere / "Target" / "data", std::string(5000, 'd'));
    fs::create_directories(library(""));
    fs::create_directory_symlink(elsewhere / "Caches", library("Caches"));
    fs::create_directories(library("Logs"));
    fs::create_directory_symlink(elsewhere / "Target", library("Logs") / "com.linked.folder");

    const DefaultAppLeftoverEngine engine(temp.home());
    const auto groups = engine.leftovers({});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].bundleID, "com.moved.app");
    ASSERT_EQ(groups[0].items.size(), 1u);
    EXPECT_EQ(groups[0].items[0].path, library("Caches") / "com.moved.app");
    EXPECT_EQ(groups[0].items[0].sizeBytes,
              allocated(elsewhere / "Caches" / "com.moved.app" / "cache.db"));
}

TEST_F(AppLeftoverTest, AFolderTooSlowToMeasureGivesNoItem)
{
    writeFile(library("Caches") / "com.slow.app" / "f", "data");
    writeFile(library("Caches") / "com.quick.app" / "f", "data");
    auto measured = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    // The slow walk ends only when asked to stop, which its limit must do, and then returns
    // only when the test lets it, so the search can only have ended without waiting for it.
    auto slowStopped = std::make_shared<std::promise<bool>>();
    auto slowEnd = slowStopped->get_future();
    auto release = std::make_shared<std::promise<void>>();
    auto slowReturned = std::make_shared<std::atomic<bool>>(false);
    const DefaultAppLeftoverEngine engine(
        temp.home(),
        [measured, mutex, slowStopped, slowReleased = release->get_future().share(),
         slowReturned](const fs::path &folder, std::stop_token stop) -> std::int64_t {
            {
                std::lock_guard lock(*mutex);
                measured->push_back(folder.filename().string());
            }
            if (folder.filename() == "com.slow.app") {
                slowStopped->set_value(SorrelTesting::waitForStop(stop));
                slowReleased.wait_for(std::chrono::seconds(60));
                slowReturned->store(true);
            }
            return 777;
        },
        // Generous, so that the quick folder is measured in time even on a loaded machine.
        1.0);

    const auto groups = engine.leftovers({});
    EXPECT_FALSE(slowReturned->load()) << "the slow walk was waited for";
    release->set_value();

    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].bundleID, "com.quick.app");
    EXPECT_EQ(groups[0].items.at(0).sizeBytes, 777);
    ASSERT_EQ(slowEnd.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(slowEnd.get()) << "the abandoned walk was not told to stop";
    std::lock_guard lock(*mutex);
    EXPECT_EQ(*measured, (std::vector<std::string>{"com.quick.app", "com.slow.app"}));
}

TEST_F(AppLeftoverTest, ReportsProgressOverAllListingsWithOneTotal)
{
    std::vector<OperationProgress> reports;
    const auto record = [&](const OperationProgress &p) { reports.push_back(p); };
    const DefaultAppLeftoverEngine engine(temp.home());
    EXPECT_TRUE(engine.leftovers({}, record).empty());
    EXPECT_TRUE(reports.empty());

    writeFile(library("Preferences") / "a.b.plist", "x");
    writeFile(library("Preferences") / "junk", "x");
    writeFile(library("Preferences") / "com.apple.dock.plist", "x");
    writeFile(library("Caches") / "a.b" / "f", "x");
    writeFile(library("Caches") / "zz.top" / "f", "x");
    engine.leftovers({}, record);
    EXPECT_EQ(reports, (std::vector<OperationProgress>{{1, 5, "a.b.plist"},
                                                       {2, 5, "com.apple.dock.plist"},
                                                       {3, 5, "junk"},
                                                       {4, 5, "a.b"},
                                                       {5, 5, "zz.top"}}));
}

TEST_F(AppLeftoverTest, CancellationStopsAtTheNextFolder)
{
    writeFile(library("Preferences") / "a.b.plist", "x");
    writeFile(library("Caches") / "c.d" / "f", "x");
    std::stop_source stop;
    std::vector<OperationProgress> reports;
    const DefaultAppLeftoverEngine engine(temp.home());
    EXPECT_THROW(engine.leftovers(
                     {},
                     [&](const OperationProgress &p) {
                         reports.push_back(p);
                         stop.request_stop();
                     },
                     stop.get_token()),
                 SorrelCore::CancellationError);
    // The folder in hand is finished; the next one is never started.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].currentItemLabel, "a.b.plist");
}

} // namespace
} // namespace SorrelApps
