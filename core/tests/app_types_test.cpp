#include "core/AppInventoryEngine.h"
#include "core/AppLeftoverEngine.h"
#include "core/AppLeftoverGroup.h"
#include "core/AppUpdateCandidate.h"
#include "core/AppUpdateEngine.h"
#include "core/InstalledApp.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace SorrelCore {
namespace {

using namespace std::chrono_literals;

Timestamp at(std::int64_t unixMilliseconds)
{
    return Timestamp{std::chrono::milliseconds{unixMilliseconds}};
}

InstalledApp fullApp()
{
    return InstalledApp{.bundleID = "com.example.editor",
                        .displayName = "Éditeur \u2014 Pro",
                        .version = "2.4.1",
                        .appPath = "/Applications/Éditeur Pro.app",
                        .sizeBytes = 123456789,
                        .developerName = "Developer ID Application: Example Ltd (AB12CD34EF)",
                        .isNotarized = true,
                        .isSigned = false,
                        .lastOpenedAt = at(1'700'000'000'123),
                        .installedAt = at(1'600'000'000'000)};
}

TEST(InstalledAppTest, EqualityAndHashCoverEveryField)
{
    const InstalledApp base = fullApp();
    const struct
    {
        const char *name;
        std::function<void(InstalledApp &)> change;
    } cases[] = {
        {"bundleID", [](InstalledApp &a) { a.bundleID = "com.example.other"; }},
        {"displayName", [](InstalledApp &a) { a.displayName = "Editor"; }},
        {"version", [](InstalledApp &a) { a.version.reset(); }},
        // Same identity, another bundle: the records differ.
        {"appPath", [](InstalledApp &a) { a.appPath = "/home/u/Applications/Éditeur Pro.app"; }},
        {"sizeBytes", [](InstalledApp &a) { a.sizeBytes = 0; }},
        {"developerName", [](InstalledApp &a) { a.developerName.reset(); }},
        {"isNotarized", [](InstalledApp &a) { a.isNotarized = false; }},
        {"isSigned", [](InstalledApp &a) { a.isSigned.reset(); }},
        {"lastOpenedAt", [](InstalledApp &a) { a.lastOpenedAt = at(1); }},
        {"installedAt", [](InstalledApp &a) { a.installedAt.reset(); }},
    };
    const std::hash<InstalledApp> hash;
    EXPECT_EQ(base, fullApp());
    EXPECT_EQ(hash(base), hash(fullApp()));
    for (const auto &c : cases) {
        InstalledApp changed = base;
        c.change(changed);
        EXPECT_NE(changed, base) << c.name;
        EXPECT_NE(hash(changed), hash(base)) << c.name;
    }
}

TEST(InstalledAppTest, JsonRoundTripsAndLeavesOutAbsentFields)
{
    const InstalledApp minimal{
        .bundleID = "org.example.tiny", .displayName = "", .appPath = "/Applications/Tiny.app"};
    const struct
    {
        const char *name;
        InstalledApp app;
        std::vector<std::string> keys;
    } cases[] = {
        {"full",
         fullApp(),
         {"appPath", "bundleID", "developerName", "displayName", "installedAt", "isNotarized",
          "isSigned", "lastOpenedAt", "sizeBytes", "version"}},
        {"minimal", minimal, {"appPath", "bundleID", "displayName"}},
    };
    for (const auto &c : cases) {
        const nlohmann::json json = c.app;
        std::vector<std::string> keys;
        for (const auto &[key, value] : json.items())
            keys.push_back(key);
        EXPECT_EQ(keys, c.keys) << c.name;
        EXPECT_EQ(json.at("appPath"), c.app.appPath.string()) << c.name;
        EXPECT_EQ(json.get<InstalledApp>(), c.app) << c.name;
        EXPECT_EQ(nlohmann::json::parse(json.dump()).get<InstalledApp>(), c.app) << c.name;
    }
    EXPECT_EQ(nlohmann::json(fullApp()).at("isSigned"), false);
    EXPECT_EQ(nlohmann::json(fullApp()).at("sizeBytes"), 123456789);
}

TEST(InstalledAppTest, DecodingRefusesMissingOrMistypedFields)
{
    const nlohmann::json good = {{"bundleID", "a.b"}, {"displayName", "A"}, {"appPath", "/A.app"}};
    ASSERT_NO_THROW(good.get<InstalledApp>());
    const struct
    {
        const char *name;
        std::function<void(nlohmann::json &)> change;
    } cases[] = {
        {"no bundleID", [](nlohmann::json &j) { j.erase("bundleID"); }},
        {"no displayName", [](nlohmann::json &j) { j.erase("displayName"); }},
        {"no appPath", [](nlohmann::json &j) { j.erase("appPath"); }},
        {"numeric version", [](nlohmann::json &j) { j["version"] = 2; }},
        {"textual flag", [](nlohmann::json &j) { j["isSigned"] = "yes"; }},
        {"bad time", [](nlohmann::json &j) { j["installedAt"] = "yesterday"; }},
    };
    for (const auto &c : cases) {
        nlohmann::json json = good;
        c.change(json);
        EXPECT_ANY_THROW(json.get<InstalledApp>()) << c.name;
    }
}

TEST(AppUpdateCandidateTest, JsonRoundTripsWithAndWithoutHomepage)
{
    const AppUpdateCandidate withHomepage{.bundleID = "com.example.one",
                                          .displayName = "One",
                                          .installedVersion = "1.9",
                                          .latestVersion = "1.10",
                                          .homepageURL = "https://example.com/one"};
    AppUpdateCandidate withoutHomepage = withHomepage;
    withoutHomepage.homepageURL.reset();
    const struct
    {
        const char *name;
        AppUpdateCandidate candidate;
        bool hasHomepageKey;
    } cases[] = {{"with homepage", withHomepage, true},
                 {"without homepage", withoutHomepage, false}};
    for (const auto &c : cases) {
        const nlohmann::json json = c.candidate;
        EXPECT_EQ(json.contains("homepageURL"), c.hasHomepageKey) << c.name;
        EXPECT_EQ(json.at("installedVersion"), "1.9") << c.name;
        EXPECT_EQ(json.at("latestVersion"), "1.10") << c.name;
        EXPECT_EQ(json.get<AppUpdateCandidate>(), c.candidate) << c.name;
    }
    EXPECT_ANY_THROW(nlohmann::json({{"bundleID", "a.b"}}).get<AppUpdateCandidate>());
}

// The contracts' progress-free forms forward to the full operation with no callback.
class RecordingEngines final : public AppInventoryEngine,
                               public AppLeftoverEngine,
                               public AppUpdateEngine
{
public:
    mutable std::vector<std::string> calls;

    std::vector<InstalledApp> installedApps(const OperationProgressCallback &progress,
                                            std::stop_token) const override
    {
        calls.push_back(progress ? "inventory with progress" : "inventory");
        return {fullApp()};
    }
    std::vector<AppLeftoverGroup> leftovers(const std::vector<InstalledApp> &apps,
                                            const OperationProgressCallback &progress,
                                            std::stop_token) const override
    {
        calls.push_back(progress ? "leftovers with progress" : "leftovers");
        return {AppLeftoverGroup{.id = "gone.app",
                                 .bundleID = "gone.app",
                                 .isOrphaned = apps.empty(),
                                 .confidenceScore = 0.5}};
    }
    std::vector<AppUpdateCandidate>
    checkForUpdates(const std::vector<InstalledApp> &apps,
                    const OperationProgressCallback &progress) const override
    {
        calls.push_back(progress ? "updates with progress" : "updates");
        return {AppUpdateCandidate{.bundleID = apps.front().bundleID}};
    }
};

TEST(AppContractsTest, ProgressFreeFormsCallTheOperationWithoutCallback)
{
    RecordingEngines engines;
    const AppInventoryEngine &inventory = engines;
    const AppLeftoverEngine &leftovers = engines;
    const AppUpdateEngine &updates = engines;

    const auto apps = inventory.installedApps();
    const auto groups = leftovers.leftovers({});
    const auto candidates = updates.checkForUpdates(apps);
    inventory.installedApps([](const OperationProgress &) {});

    EXPECT_EQ(apps, std::vector<InstalledApp>{fullApp()});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_TRUE(groups.front().isOrphaned);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates.front().bundleID, "com.example.editor");
    EXPECT_EQ(engines.calls, (std::vector<std::string>{"inventory", "leftovers", "updates",
                                                       "inventory with progress"}));
}

} // namespace
} // namespace SorrelCore
