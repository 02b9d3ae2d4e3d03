#include "apps/DefaultAppUpdateEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace SorrelApps {
namespace {

using SorrelCore::AppUpdateCandidate;
using SorrelCore::InstalledApp;
using SorrelCore::OperationProgress;

const std::string endpoint = "https://catalog.example/api/v1/desktop/sorrel/app-catalog";

InstalledApp app(std::string bundleID, std::string displayName, std::optional<std::string> version)
{
    return InstalledApp{.bundleID = std::move(bundleID),
                        .displayName = std::move(displayName),
                        .version = std::move(version),
                        .appPath = "/Applications/x.app"};
}

std::string catalogueWith(const std::string &latestVersion)
{
    return R"({"apps":{"com.example.app":{"display_name":"Cat","latest_version":")" +
           latestVersion + R"("}}})";
}

TEST(VersionComponentsTest, ReadsDottedSignedIntegers)
{
    using Components = std::optional<std::vector<std::int64_t>>;
    const struct
    {
        const char *text;
        Components components;
    } cases[] = {
        {"1.2.3", std::vector<std::int64_t>{1, 2, 3}},
        {"", std::vector<std::int64_t>{}},
        {"1..2", std::vector<std::int64_t>{1, 2}},
        {".1.2.", std::vector<std::int64_t>{1, 2}},
        {"+1.2", std::vector<std::int64_t>{1, 2}},
        {"1.-1", std::vector<std::int64_t>{1, -1}},
        {"007", std::vector<std::int64_t>{7}},
        {"9223372036854775807", std::vector<std::int64_t>{INT64_MAX}},
        {"-9223372036854775808", std::vector<std::int64_t>{INT64_MIN}},
        {"9223372036854775808", std::nullopt},
        {"2.0b1", std::nullopt},
        {"v2.0", std::nullopt},
        {"2.0 (1234)", std::nullopt},
        {"1.+", std::nullopt},
        {"1.-", std::nullopt},
        {"+-1", std::nullopt},
        {"1. 2", std::nullopt},
        {"1.2\n", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(versionComponents(c.text), c.components) << '"' << c.text << '"';
}

TEST(CatalogURLTest, ReplacesTheQueryWithTheEncodedIdentifiers)
{
    const struct
    {
        const char *name;
        std::string endpoint;
        std::vector<std::string> ids;
        std::optional<std::string> url;
    } cases[] = {
        {"plain",
         endpoint,
         {"com.example.one", "org.example.two"},
         endpoint + "?bundle_ids=com.example.one,org.example.two"},
        {"old query replaced", endpoint + "?old=1&x=2", {"a.b"}, endpoint + "?bundle_ids=a.b"},
        {"order kept, repeats kept",
         endpoint,
         {"z.z", "a.a", "z.z"},
         endpoint + "?bundle_ids=z.z,a.a,z.z"},
        {"each identifier encoded on its own",
         endpoint,
         {"a&b=c#d", "x,y", "caf\u00e9.app", "sp ace+plus%"},
         endpoint + "?bundle_ids=a%26b%3Dc%23d,x%2Cy,caf%C3%A9.app,sp%20ace%2Bplus%25"},
        {"fragment kept",
         "https://h.example/p#top",
         {"a.b"},
         "https://h.example/p?bundle_ids=a.b#top"},
        {"no identifiers", endpoint, {}, endpoint + "?bundle_ids="},
        {"relative endpoint", "api/v1/app-catalog", {"a.b"}, std::nullopt},
        {"not a URL", "https://", {"a.b"}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(catalogURL(c.endpoint, c.ids), c.url) << c.name;
}

TEST(WebURLTest, KeepsOnlyAbsoluteHttpAndHttpsURLs)
{
    const struct
    {
        const char *text;
        bool kept;
    } cases[] = {
        {"https://example.com/app", true},
        {"http://example.com", true},
        {"HTTPS://Example.com/x?y=1#z", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"x-apple.systempreferences:com.apple.preference", false},
        {"smb://server/share", false},
        {"//example.com/app", false},
        {"example.com/app", false},
        {"https:example.com", false},
        {"https://", false},
        {"https://exa mple.com", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(webURL(c.text).has_value(), c.kept) << c.text;
    EXPECT_EQ(webURL("https://example.com/app"), "https://example.com/app");
}

TEST(AppUpdateEngineTest, ComparesVersionsNumerically)
{
    const struct
    {
        std::optional<std::string> installed;
        std::string latest;
        bool candidate;
    } cases[] = {
        {"1.2", "1.2.0", false},      {"1.9", "1.10", true},
        {"2.0", "1.9.9", false},      {"", "1.0", true},
        {"1.0", "", false},           {"+1.2", "1.3", true},
        {"1.-1", "1.0", true},        {"2.0b1", "3", false},
        {"1.0", "2.0 (5)", false},    {std::nullopt, "9", false},
        {"1.0.0.1", "1.0.0.2", true}, {"9223372036854775808", "1", false},
    };
    for (const auto &c : cases) {
        const std::string label = c.installed.value_or("(none)") + " -> " + c.latest;
        const DefaultAppUpdateEngine engine(
            endpoint, [&](const std::string &) { return catalogueWith(c.latest); });
        const auto candidates =
            engine.checkForUpdates({app("com.example.app", "App", c.installed)});
        ASSERT_EQ(candidates.size(), c.candidate ? 1u : 0u) << label;
        if (c.candidate) {
            EXPECT_EQ(candidates.front(), (AppUpdateCandidate{.bundleID = "com.example.app",
                                                              .displayName = "App",
                                                              .installedVersion = *c.installed,
                                                              .latestVersion = c.latest,
                                                              .homepageURL = std::nullopt}))
                << label;
        }
    }
}

TEST(AppUpdateEngineTest, ReadsEveryReplyTheCatalogueMayGive)
{
    const std::vector<InstalledApp> installed{app("com.example.one", "One", "1.0"),
                                              app("com.example.two", "Two", "1.0")};
    const std::string two = R"("com.example.two":{"display_name":"Two","latest_version":"1.0"})";
    using Homepage = std::optional<std::string>;
    const struct
    {
        const char *name;
        std::string reply;
        bool fails;
        std::vector<Homepage> homepages; // of the candidates, in order
    } cases[] = {
        {"empty apps", R"({"apps":{}})", false, {}},
        {"homepage",
         R"({"apps":{"com.example.one":{"display_name":"x","latest_version":"2",)"
         R"("homepage_url":"https://one.example/"},)" +
             two + "}}",
         false,
         {"https://one.example/"}},
        {"homepage null",
         R"({"apps":{"com.example.one":{"display_name":"x","latest_version":"2",)"
         R"("homepage_url":null},)" +
             two + "}}",
         false,
         {std::nullopt}},
        {"homepage not a web URL",
         R"({"apps":{"com.example.one":{"display_name":"x","latest_version":"2",)"
         R"("homepage_url":"file:///Applications"}}})",
         false,
         {std::nullopt}},
        {"extra keys and unknown identifiers",
         R"({"v":1,"apps":{"com.example.one":{"display_name":"x","latest_version":"2","k":[]},)"
         R"("org.unknown":{"display_name":"u","latest_version":"99"}}})",
         false,
         {std::nullopt}},
        {"homepage of another type",
         R"({"apps":{"com.example.one":{"display_name":"x","latest_version":"2",)"
         R"("homepage_url":5}}})",
         true,
         {}},
        {"an entry without display_name",
         R"({"apps":{"com.example.one":{"display_name":"x","latest_version":"2"},)"
         R"("com.example.two":{"latest_version":"2"}}})",
         true,
         {}},
        {"numeric latest_version",
         R"({"apps":{"com.example.one":{"display_name":"x","latest_version":2}}})",
         true,
         {}},
        {"entry not an object", R"({"apps":{"com.example.one":"2.0"}})", true, {}},
        {"no apps", R"({"applications":{}})", true, {}},
        {"apps an array", R"({"apps":[]})", true, {}},
        {"top level an array", R"([{"apps":{}}])", true, {}},
        {"not JSON", "<html>Service unavailable</html>", true, {}},
        {"truncated", R"({"apps":{"com.example.one":{"display_name":"x",)", true, {}},
        {"empty body", "", true, {}},
        {"invalid UTF-8",
         "{\"apps\":{\"com.example.one\":{\"display_name\":\"\xff\","
         "\"latest_version\":\"2\"}}}",
         true,
         {}},
    };
    for (const auto &c : cases) {
        int requests = 0;
        const DefaultAppUpdateEngine engine(endpoint, [&](const std::string &url) {
            ++requests;
            EXPECT_EQ(url, endpoint + "?bundle_ids=com.example.one,com.example.two") << c.name;
            return c.reply;
        });
        if (c.fails) {
            try {
                engine.checkForUpdates(installed);
                ADD_FAILURE() << c.name << ": no error";
            } catch (const UpdateCheckError &error) {
                EXPECT_EQ(error.failure(), UpdateCheckFailure::unreadableReply) << c.name;
                EXPECT_STREQ(error.what(), "unreadableReply") << c.name;
            }
        } else {
            const auto candidates = engine.checkForUpdates(installed);
            std::vector<Homepage> homepages;
            for (const auto &candidate : candidates) {
                EXPECT_EQ(candidate.bundleID, "com.example.one") << c.name;
                EXPECT_EQ(candidate.displayName, "One") << c.name; // the installed name
                EXPECT_EQ(candidate.latestVersion, "2") << c.name;
                homepages.push_back(candidate.homepageURL);
            }
            EXPECT_EQ(homepages, c.homepages) << c.name;
        }
        EXPECT_EQ(requests, 1) << c.name;
    }
}

// A failed request is a failed check, never "no updates".
TEST(AppUpdateEngineTest, AFailedRequestFailsTheCheck)
{
    const struct
    {
        const char *name;
        std::function<std::string(const std::string &)> fetch;
        std::string message;
    } cases[] = {
        {"status 404",
         [](const std::string &) -> std::string { throw DefaultAppUpdateEngine::FetchError(404); },
         "network"},
        {"transport",
         [](const std::string &) -> std::string { throw std::runtime_error("connection refused"); },
         "connection refused"},
    };
    for (const auto &c : cases) {
        const DefaultAppUpdateEngine engine(endpoint, c.fetch);
        try {
            engine.checkForUpdates({app("a.b", "A", "1")});
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::exception &error) {
            EXPECT_EQ(error.what(), c.message) << c.name;
        }
    }
    const DefaultAppUpdateEngine badEndpoint("not a url", [](const std::string &) -> std::string {
        ADD_FAILURE() << "fetched without a URL";
        return {};
    });
    EXPECT_THROW(badEndpoint.checkForUpdates({app("a.b", "A", "1")}), UpdateCheckError);
}

TEST(AppUpdateEngineTest, ReportsProgressAndAsksNothingWithoutApplications)
{
    std::vector<OperationProgress> reports;
    const auto record = [&](const OperationProgress &p) { reports.push_back(p); };
    int requests = 0;
    const DefaultAppUpdateEngine idle(endpoint, [&](const std::string &) {
        ++requests;
        return std::string(R"({"apps":{}})");
    });
    EXPECT_TRUE(idle.checkForUpdates({}, record).empty());
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(reports, (std::vector<OperationProgress>{{0, 0, "Checking for updates\u2026"}}));

    std::vector<InstalledApp> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back(app("com.example.a" + std::to_string(i), "App " + std::to_string(i), "1"));
    const DefaultAppUpdateEngine engine(endpoint, [](const std::string &) {
        return std::string(R"({"apps":{"com.example.a3":{"display_name":"c","latest_version":"2"},)"
                           R"("org.unasked":{"display_name":"u","latest_version":"2"}}})");
    });
    reports.clear();
    const auto candidates = engine.checkForUpdates(twenty, record);
    ASSERT_EQ(candidates.size(), 1u);
    // Members come in the reply's order as read: the unasked identifier is labelled by itself.
    EXPECT_EQ(reports, (std::vector<OperationProgress>{{0, 20, "Checking for updates\u2026"},
                                                       {1, 20, "App 3"},
                                                       {2, 20, "org.unasked"}}));
}

TEST(AppUpdateEngineTest, SortsByComposedNameCaseSensitivelyAndStably)
{
    const std::vector<InstalledApp> installed{
        app("id.1", "alpha", "1"),      app("id.2", "Beta", "1"), app("id.3", "Caf\u00e9", "1"),
        app("id.4", "Cafe\u0301", "1"), app("id.5", "Zed", "1"),  app("id.6", "Beta", "1")};
    const DefaultAppUpdateEngine engine(endpoint, [](const std::string &) {
        std::string apps;
        for (int i = 1; i <= 6; ++i)
            apps += std::string(i > 1 ? "," : "") + "\"id." + std::to_string(i) +
                    R"(":{"display_name":"n","latest_version":"2"})";
        return "{\"apps\":{" + apps + "}}";
    });
    std::vector<std::string> order;
    for (const auto &candidate : engine.checkForUpdates(installed))
        order.push_back(candidate.bundleID);
    // Beta before Café before Zed before alpha; the two spellings of Café compare equal and
    // keep the reply's order, as do the two Betas.
    EXPECT_EQ(order, (std::vector<std::string>{"id.2", "id.6", "id.3", "id.4", "id.5", "id.1"}));
}

TEST(AppUpdateEngineTest, RepeatedInstalledIdentifiersDoNotFailTheCheck)
{
    const DefaultAppUpdateEngine engine(endpoint,
                                        [](const std::string &) { return catalogueWith("3"); });
    const auto candidates = engine.checkForUpdates(
        {app("com.example.app", "First", "1"), app("com.example.app", "Second", "2")});
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates.front().displayName, "First");
}

} // namespace
} // namespace SorrelApps
