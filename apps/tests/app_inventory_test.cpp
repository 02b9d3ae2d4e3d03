#include "apps/DefaultAppInventoryEngine.h"
#include "core/Errors.h"
#include "platform/FileFacts.h"
#include "platform/PropertyList.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace SorrelApps {
namespace {

namespace fs = std::filesystem;
using SorrelCore::InstalledApp;
using SorrelCore::OperationProgress;
using SorrelTesting::TempHome;
using SorrelTesting::writeFile;

enum class PlistForm { xml, binary };

// An application bundle with the given Info.plist and one small executable.
fs::path makeBundle(const fs::path &folder, const std::string &name, const nlohmann::json &info,
                    PlistForm form = PlistForm::xml)
{
    const fs::path bundle = folder / name;
    fs::create_directories(bundle / "Contents" / "MacOS");
    EXPECT_TRUE(SorrelPlatform::writePropertyList(info, bundle / "Contents" / "Info.plist",
                                                  form == PlistForm::binary))
        << name;
    writeFile(bundle / "Contents" / "MacOS" / "main", std::string(3000, 'x'));
    return bundle;
}

// Answers like a machine where none of the tools can be started, counting the calls.
struct RecordingRunner
{
    std::vector<std::vector<std::string>> calls;
    std::map<std::string, std::string> answers; // by program path

    ToolRunner runner()
    {
        return [this](const fs::path &program, const std::vector<std::string> &arguments) {
            std::vector<std::string> call{program.string()};
            call.insert(call.end(), arguments.begin(), arguments.end());
            calls.push_back(call);
            const auto it = answers.find(program.string());
            return it != answers.end() ? it->second : std::string();
        };
    }
};

std::int64_t allocated(const fs::path &path)
{
    return SorrelPlatform::fileFacts(path)->allocatedSize;
}

TEST(AppInventoryTest, ListsTopLevelBundlesWithTheirInfoPlistFacts)
{
    const TempHome temp{"home"};
    const fs::path apps = temp.path() / "Applications";
    fs::create_directories(apps);
    const fs::path xmlApp = makeBundle(apps, "Xylo.app",
                                       {{"CFBundleIdentifier", "com.example.xylo"},
                                        {"CFBundleDisplayName", "Xylo Pro"},
                                        {"CFBundleName", "Xylo"},
                                        {"CFBundleShortVersionString", "2.1"},
                                        {"CFBundleVersion", "210"}});
    makeBundle(apps, "Binary.APP",
               {{"CFBundleIdentifier", "org.example.binary"},
                {"CFBundleDisplayName", 7},
                {"CFBundleName", "Binärprogramm"},
                {"CFBundleVersion", "3"}},
               PlistForm::binary);
    makeBundle(apps, "Bare.app", {{"CFBundleIdentifier", "net.example.bare"}});
    makeBundle(apps, "Empty Name.app",
               {{"CFBundleIdentifier", "net.example.empty"}, {"CFBundleDisplayName", ""}});
    makeBundle(apps, "NoIdentifier.app", {{"CFBundleName", "Nothing"}});
    makeBundle(apps, "BlankIdentifier.app", {{"CFBundleIdentifier", ""}});
    makeBundle(apps, "NotADictionary.app", nlohmann::json::array({"com.example.array"}));
    makeBundle(apps, "Unmarked", {{"CFBundleIdentifier", "com.example.unmarked"}});
    // An Info.plist that is a FIFO must neither hang the listing nor be read.
    fs::create_directories(apps / "Pipe.app" / "Contents");
    ASSERT_EQ(::mkfifo((apps / "Pipe.app" / "Contents" / "Info.plist").c_str(), 0600), 0);
    writeFile(apps / "notes.txt", "not an app");
    writeFile(apps / "File.app", "a file named like a bundle");
    makeBundle(apps, ".Hidden.app", {{"CFBundleIdentifier", "com.example.hidden"}});

    std::vector<OperationProgress> reports;
    RecordingRunner tools;
    const DefaultAppInventoryEngine engine(std::vector<fs::path>{apps}, false, tools.runner());
    const auto found =
        engine.installedApps([&](const OperationProgress &p) { reports.push_back(p); });

    std::map<std::string, InstalledApp> byID;
    for (const auto &app : found)
        byID[app.bundleID] = app;
    const struct
    {
        const char *bundleID;
        const char *displayName;
        std::optional<std::string> version;
        const char *folder;
    } cases[] = {
        {"com.example.xylo", "Xylo Pro", "2.1", "Xylo.app"},
        {"org.example.binary", "Binärprogramm", "3", "Binary.APP"},
        {"net.example.bare", "Bare", std::nullopt, "Bare.app"},
        {"net.example.empty", "", std::nullopt, "Empty Name.app"},
    };
    ASSERT_EQ(found.size(), std::size(cases));
    for (const auto &c : cases) {
        ASSERT_TRUE(byID.contains(c.bundleID)) << c.bundleID;
        const InstalledApp &app = byID[c.bundleID];
        EXPECT_EQ(app.displayName, c.displayName) << c.bundleID;
        EXPECT_EQ(app.version, c.version) << c.bundleID;
        EXPECT_EQ(app.appPath, apps / c.folder) << c.bundleID;
        EXPECT_GT(app.sizeBytes.value_or(0), 0) << c.bundleID;
        EXPECT_EQ(app.installedAt, SorrelPlatform::fileFacts(apps / c.folder)->createdAt)
            << c.bundleID;
        EXPECT_EQ(app.isSigned, std::nullopt) << c.bundleID;
        EXPECT_EQ(app.isNotarized, std::nullopt) << c.bundleID;
        EXPECT_EQ(app.developerName, std::nullopt) << c.bundleID;
        EXPECT_EQ(app.lastOpenedAt, std::nullopt) << c.bundleID;
    }
    EXPECT_TRUE(tools.calls.empty());

    // One report per visible entry, whatever became of it, in listing order.
    const std::vector<std::string> visible{
        "Bare.app",           "Binary.APP", "BlankIdentifier.app",
        "Empty Name.app",     "File.app",   "NoIdentifier.app",
        "NotADictionary.app", "Pipe.app",   "Unmarked",
        "Xylo.app",           "notes.txt"};
    ASSERT_EQ(reports.size(), visible.size());
    for (std::size_t i = 0; i < visible.size(); ++i)
        EXPECT_EQ(reports[i],
                  (OperationProgress{static_cast<std::int64_t>(i + 1),
                                     static_cast<std::int64_t>(visible.size()), visible[i]}));
    EXPECT_EQ(found.front().bundleID, "net.example.bare"); // listing order, not sorted by name
    EXPECT_EQ(byID["com.example.xylo"].appPath, xmlApp);
}

TEST(AppInventoryTest, TheFirstFolderWinsAndTheDefaultsAreTheTwoApplicationsFolders)
{
    const TempHome temp{"home"};
    const fs::path system = temp.path() / "Applications";
    const fs::path user = temp.home() / "Applications";
    makeBundle(system, "Shared.app", {{"CFBundleIdentifier", "com.example.shared"}});
    makeBundle(user, "Shared Copy.app", {{"CFBundleIdentifier", "com.example.shared"}});
    makeBundle(user, "Own.app", {{"CFBundleIdentifier", "com.example.own"}});
    // Inside a subfolder: never found.
    makeBundle(system / "Utilities", "Deep.app", {{"CFBundleIdentifier", "com.example.deep"}});

    const DefaultAppInventoryEngine engine(std::vector<fs::path>{system, user}, false);
    const auto found = engine.installedApps();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].bundleID, "com.example.shared");
    EXPECT_EQ(found[0].appPath, system / "Shared.app");
    EXPECT_EQ(found[1].bundleID, "com.example.own");

    const DefaultAppInventoryEngine defaults(std::nullopt, true);
    EXPECT_EQ(defaults.searchDirectories(),
              (std::vector<fs::path>{"/Applications", temp.home() / "Applications"}));
    EXPECT_TRUE(defaults.inspectSigning());
}

// A searched folder that is a link (an Applications folder kept on another disk, say) is
// listed through the link, and its bundles keep the path under the link.
TEST(AppInventoryTest, ASearchFolderThatIsALinkIsListedThroughIt)
{
    const TempHome temp{"home"};
    const fs::path real = temp.path() / "Other Disk" / "Applications";
    makeBundle(real, "Moved.app", {{"CFBundleIdentifier", "com.example.moved"}});
    const fs::path linked = temp.home() / "Applications";
    fs::create_directory_symlink(real, linked);

    std::vector<OperationProgress> reports;
    const DefaultAppInventoryEngine engine(std::vector<fs::path>{linked}, false);
    const auto found =
        engine.installedApps([&](const OperationProgress &p) { reports.push_back(p); });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].bundleID, "com.example.moved");
    EXPECT_EQ(found[0].appPath, linked / "Moved.app");
    EXPECT_GT(found[0].sizeBytes.value_or(0), 0);
    EXPECT_EQ(reports, (std::vector<OperationProgress>{{1, 1, "Moved.app"}}));
}

TEST(AppInventoryTest, ReadsSigningNotarizationAndLastUseFromTheTools)
{
    const TempHome temp{"home"};
    const fs::path apps = temp.path() / "Applications";
    const fs::path bundle = makeBundle(apps, "Tool.app", {{"CFBundleIdentifier", "com.x.tool"}});
    const std::string signedOutput = "Executable=" + bundle.string() +
                                     "/Contents/MacOS/main\nIdentifier=com.x.tool\n"
                                     "Authority=Developer ID Application: Example Ltd (AB12)\n"
                                     "Authority=Developer ID Certification Authority\n";
    using Time = std::optional<SorrelCore::Timestamp>;
    const auto utc = [](int y, unsigned m, unsigned d, int h, int min, int s) {
        return SorrelCore::Timestamp{
            std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} /
                                  std::chrono::day{d}} +
            std::chrono::hours{h} + std::chrono::minutes{min} + std::chrono::seconds{s}};
    };
    const struct
    {
        const char *name;
        std::string codesign, spctl, mdls;
        std::optional<bool> isSigned, isNotarized;
        std::optional<std::string> developer;
        Time lastOpened;
    } cases[] = {
        {"no tool can start", "", "", "", false, false, std::nullopt, std::nullopt},
        {"signed and notarized", signedOutput,
         bundle.string() + ": accepted\nsource=Notarized Developer ID\n",
         "2024-03-05 10:11:12 +0100", true, true, "Developer ID Application: Example Ltd (AB12)",
         utc(2024, 3, 5, 9, 11, 12)},
        {"signed, not notarized", signedOutput,
         bundle.string() + ": rejected\nsource=Unnotarized Developer ID\n",
         "2023-12-31 23:30:00 -0130", true, false, "Developer ID Application: Example Ltd (AB12)",
         utc(2024, 1, 1, 1, 0, 0)},
        {"unsigned, yet an authority line",
         bundle.string() + ": code object is not signed at all\nAuthority= Odd (X)\n",
         "source=notarized", "(null)", false, false, " Odd (X)", std::nullopt},
        {"date with a trailing newline", "Identifier=x\n", "", "2024-03-05 10:11:12 +0000\n", true,
         false, std::nullopt, std::nullopt},
        {"date in another form", "Identifier=x\n", "", "2024-03-05T10:11:12Z", true, false,
         std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        RecordingRunner tools;
        tools.answers = {{"/usr/bin/codesign", c.codesign},
                         {"/usr/sbin/spctl", c.spctl},
                         {"/usr/bin/mdls", c.mdls}};
        const DefaultAppInventoryEngine engine(std::vector<fs::path>{apps}, true, tools.runner());
        const auto found = engine.installedApps();
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0].isSigned, c.isSigned) << c.name;
        EXPECT_EQ(found[0].isNotarized, c.isNotarized) << c.name;
        EXPECT_EQ(found[0].developerName, c.developer) << c.name;
        EXPECT_EQ(found[0].lastOpenedAt, c.lastOpened) << c.name;
        EXPECT_EQ(tools.calls,
                  (std::vector<std::vector<std::string>>{
                      {"/usr/bin/codesign", "-dv", "--verbose=4", bundle.string()},
                      {"/usr/sbin/spctl", "-a", "-t", "exec", "-vv", bundle.string()},
                      {"/usr/bin/mdls", "-name", "kMDItemLastUsedDate", "-raw", bundle.string()}}))
            << c.name;
    }
}

TEST(AppInventoryTest, ParsesOnlyTheExactLastUsedDateForm)
{
    const struct
    {
        const char *text;
        std::optional<std::int64_t> unixSeconds;
    } cases[] = {
        {"1970-01-01 00:00:00 +0000", 0},
        {"2024-02-29 12:00:00 +0000", 1709208000},
        {"2024-02-29 12:00:00 +1400", 1709208000 - 14 * 3600},
        {"2023-02-29 12:00:00 +0000", std::nullopt},
        {"2024-13-01 12:00:00 +0000", std::nullopt},
        {"2024-01-01 24:00:00 +0000", std::nullopt},
        {"2024-01-01 12:00:00", std::nullopt},
        {"2024-01-01 12:00:00 +00:00", std::nullopt},
        {"2024-01-01 12:00:00 Z", std::nullopt},
        {" 2024-01-01 12:00:00 +0000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto parsed = parseLastUsedDate(c.text);
        ASSERT_EQ(parsed.has_value(), c.unixSeconds.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(parsed->time_since_epoch())
                          .count(),
                      *c.unixSeconds)
                << c.text;
        }
    }
}

TEST(AppInventoryTest, SizeCountsVisibleFilesOnly)
{
    const TempHome temp{"home"};
    const fs::path apps = temp.path() / "Applications";
    const fs::path bundle = makeBundle(apps, "Sized.app", {{"CFBundleIdentifier", "com.x.sized"}});
    writeFile(bundle / "Contents" / "Resources" / "big.bin", std::string(100000, 'b'));
    writeFile(bundle / "Contents" / ".hidden-file", std::string(50000, 'h'));
    writeFile(bundle / "Contents" / ".Hidden Folder" / "inside", std::string(50000, 'h'));
    fs::create_symlink("/usr", bundle / "Contents" / "link");

    const std::int64_t expected = allocated(bundle / "Contents" / "Info.plist") +
                                  allocated(bundle / "Contents" / "MacOS" / "main") +
                                  allocated(bundle / "Contents" / "Resources" / "big.bin") +
                                  allocated(bundle / "Contents" / "link");
    const DefaultAppInventoryEngine engine(std::vector<fs::path>{apps}, false);
    const auto found = engine.installedApps();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].sizeBytes, expected);
    EXPECT_EQ(bundleSize(temp.path() / "missing.app"), 0);
}

TEST(AppInventoryTest, ACancelledListingFailsBeforeTheFirstEntry)
{
    const TempHome temp{"home"};
    const fs::path apps = temp.path() / "Applications";
    makeBundle(apps, "One.app", {{"CFBundleIdentifier", "com.x.one"}});
    RecordingRunner tools;
    const DefaultAppInventoryEngine engine(std::vector<fs::path>{apps}, true, tools.runner());
    std::stop_source stop;
    stop.request_stop();
    int reports = 0;
    EXPECT_THROW(
        engine.installedApps([&](const OperationProgress &) { ++reports; }, stop.get_token()),
        SorrelCore::CancellationError);
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(tools.calls.empty());
}

TEST(AppInventoryTest, TheRealRunnerGivesEmptyTextForToolsThatCannotRunOrPrintBadText)
{
    const TempHome temp{"home"};
    const struct
    {
        const char *name;
        fs::path program;
        std::vector<std::string> arguments;
        std::string output;
    } cases[] = {
        {"missing tool", "/usr/bin/codesign-not-here", {"-dv"}, ""},
        {"both streams", "/bin/sh", {"-c", "echo out; echo err >&2"}, "out\nerr\n"},
        {"invalid UTF-8", "/bin/sh", {"-c", "printf '\\377\\376'"}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(runTool(c.program, c.arguments), c.output) << c.name;
}

} // namespace
} // namespace SorrelApps
