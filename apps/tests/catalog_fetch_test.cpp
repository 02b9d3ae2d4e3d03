#include "apps/CatalogEndpoint.h"
#include "apps/DefaultAppUpdateEngine.h"
#include "platform/HttpsGet.h"

#include "support/LoopbackHttpsServer.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace SorrelApps {
namespace {

using SorrelAppsTest::LoopbackHttpsServer;
using SorrelTesting::TempHome;

SorrelPlatform::HttpsGetOptions trusting(const LoopbackHttpsServer &server)
{
    SorrelPlatform::HttpsGetOptions options;
    options.certificateAuthorityFile = server.caFile();
    options.connectTimeout = std::chrono::seconds{5};
    options.totalTimeout = std::chrono::seconds{20};
    return options;
}

enum class Outcome { body, fetchError, httpsError };

TEST(CatalogFetchTest, AnswersTheBodyOnlyForSuccessOverVerifiedHttps)
{
    const TempHome temp{"home"};
    const std::string catalog = R"({"apps":{}})";
    const struct
    {
        const char *name;
        std::function<std::string(const std::string &base)> reply;
        std::size_t maxBodyBytes;
        Outcome outcome;
        std::int64_t status;   // of a FetchError
        std::string body;      // answered on success
        std::string message{}; // part of an HttpsError's text
    } cases[] = {
        {"200", [&](const std::string &) { return LoopbackHttpsServer::reply(200, catalog); }, 4096,
         Outcome::body, 0, catalog},
        {"204 empty", [](const std::string &) { return LoopbackHttpsServer::reply(204, ""); }, 4096,
         Outcome::body, 0, ""},
        {"404 with a catalogue body",
         [&](const std::string &) { return LoopbackHttpsServer::reply(404, catalog); }, 4096,
         Outcome::fetchError, 404, ""},
        {"500", [](const std::string &) { return LoopbackHttpsServer::reply(500, "oops"); }, 4096,
         Outcome::fetchError, 500, ""},
        {"redirect to plain http",
         [](const std::string &base) {
             return LoopbackHttpsServer::reply(
                 302, "", "Location: http" + base.substr(5) + "/elsewhere\r\n");
         },
         4096, Outcome::httpsError, 0, "", "not supported"},
        {"reply over the cap",
         [](const std::string &) {
             return LoopbackHttpsServer::reply(200, std::string(5000, 'x'));
         },
         1024, Outcome::httpsError, 0, "", "larger than 1024 bytes"},
    };
    for (const auto &c : cases) {
        // The redirect aims at a plain-http address, which is refused before any connection.
        LoopbackHttpsServer server(temp.path(), {c.reply("https://127.0.0.1:9")});
        auto options = trusting(server);
        options.maxBodyBytes = c.maxBodyBytes;
        const std::string url = server.baseURL() + std::string(catalogPath) +
                                "?bundle_ids=com.example.one,org.ex%26ample";
        try {
            const std::string body = fetchCatalog(url, options);
            EXPECT_EQ(c.outcome, Outcome::body) << c.name;
            EXPECT_EQ(body, c.body) << c.name;
        } catch (const DefaultAppUpdateEngine::FetchError &error) {
            EXPECT_EQ(c.outcome, Outcome::fetchError) << c.name;
            EXPECT_EQ(error.statusCode(), c.status) << c.name;
            EXPECT_STREQ(error.what(), "network") << c.name;
        } catch (const SorrelPlatform::HttpsError &error) {
            EXPECT_EQ(c.outcome, Outcome::httpsError) << c.name << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.name << ": " << error.what();
        }
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_TRUE(requests.front().starts_with(
            "GET /api/v1/desktop/sorrel/app-catalog?bundle_ids=com.example.one,org.ex%26ample "
            "HTTP/1.1\r\n"))
            << c.name << ": " << requests.front();
    }
}

TEST(CatalogFetchTest, RefusesUntrustedCertificatesAndPlainHttp)
{
    const TempHome temp{"home"};
    LoopbackHttpsServer server(temp.path(), {LoopbackHttpsServer::reply(200, "{}")});
    // The system's authorities do not know the test authority.
    EXPECT_THROW(defaultCatalogFetch(server.baseURL() + std::string(catalogPath)),
                 SorrelPlatform::HttpsError);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_THROW(
        fetchCatalog("http://127.0.0.1:" + std::to_string(server.port()) + "/", trusting(server)),
        SorrelPlatform::HttpsError);
    EXPECT_THROW(fetchCatalog("file:///etc/passwd", trusting(server)), SorrelPlatform::HttpsError);
}

TEST(CatalogFetchTest, UpdateCheckSendsOneRequestWithTheEncodedIdentifiers)
{
    const TempHome temp{"home"};
    LoopbackHttpsServer server(
        temp.path(),
        {LoopbackHttpsServer::reply(
            200, R"({"apps":{"com.example.one":{"display_name":"One","latest_version":"2.0",)"
                 R"("homepage_url":"https://example.com/one"}}})")});
    const auto options = trusting(server);
    const DefaultAppUpdateEngine engine(
        server.baseURL() + std::string(catalogPath),
        [options](const std::string &url) { return fetchCatalog(url, options); });

    const auto candidates = engine.checkForUpdates({
        {.bundleID = "com.example.one", .displayName = "One", .version = "1.0", .appPath = "/A"},
        {.bundleID = "odd id&x=1#f", .displayName = "Odd", .version = "1.0", .appPath = "/B"},
    });

    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates.front().latestVersion, "2.0");
    EXPECT_EQ(candidates.front().homepageURL, "https://example.com/one");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests.front().starts_with("GET /api/v1/desktop/sorrel/app-catalog?bundle_ids="
                                             "com.example.one,odd%20id%26x%3D1%23f HTTP/1.1\r\n"))
        << requests.front();
    EXPECT_EQ(requests.front().find("Cookie"), std::string::npos);
    EXPECT_EQ(requests.front().find("Authorization"), std::string::npos);
}

TEST(CatalogEndpointTest, BuildsTheEndpointFromABareHost)
{
    const struct
    {
        const char *host;
        std::optional<std::string> endpoint;
    } cases[] = {
        {"api.quillmere.com", "https://api.quillmere.com/api/v1/desktop/sorrel/app-catalog"},
        {"127.0.0.1:8443", "https://127.0.0.1:8443/api/v1/desktop/sorrel/app-catalog"},
        {"", std::nullopt},
        {"https://x.example", std::nullopt},
        {"x.example/other", std::nullopt},
        {"user@x.example", std::nullopt},
        {"x.example?q=1", std::nullopt},
        {"x.example#f", std::nullopt},
        {"x example", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(catalogEndpoint(c.host), c.endpoint) << c.host;
    EXPECT_TRUE(catalogEndpoint(defaultCatalogHost).has_value());
}

} // namespace
} // namespace SorrelApps
