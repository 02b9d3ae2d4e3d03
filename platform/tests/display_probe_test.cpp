#include "platform/DisplayProbe.h"

#include "platform/UniqueFd.h"
#include "testing/DisplaySockets.h"
#include "testing/TempFolder.h"
#include "testing/VirtualXServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using SorrelPlatform::UniqueFd;
using SorrelPlatform::waylandDisplayFailure;
using SorrelPlatform::X11Connection;
using SorrelTesting::ScopedEnvironment;
using SorrelTesting::VirtualXServer;

// Skips the test where there is no Xvfb, and fails it where Xvfb did not start.
#define REQUIRE_RUNNING(server)                                                                    \
    do {                                                                                           \
        if (!(server).installed())                                                                 \
            GTEST_SKIP() << (server).error();                                                      \
        ASSERT_TRUE((server).running()) << (server).error();                                       \
    } while (false)

TEST(DisplayProbe, OpensALocalXServerByItsNumberInEveryForm)
{
    SorrelTesting::TempFolder folder("sorrel-display");
    VirtualXServer server(folder.path());
    REQUIRE_RUNNING(server);
    const ScopedEnvironment authority("XAUTHORITY", server.rightAuthority().c_str());
    const auto forms = [](int number) {
        const std::string n = std::to_string(number);
        return std::vector<std::string>{":" + n, ":" + n + ".0", "unix:" + n, "unix/:" + n};
    };
    for (const std::string &display : forms(server.number()))
        EXPECT_EQ(X11Connection(display).failure(), std::nullopt) << display;
    // A stale DISPLAY: the server has gone.
    SorrelTesting::UnusedX11Display gone = SorrelTesting::unusedX11Display();
    ASSERT_GE(gone.number, 0);
    gone.listening.reset();
    for (const std::string &display : forms(gone.number))
        EXPECT_EQ(X11Connection(display).failure(), "no X server answers there") << display;
}

TEST(DisplayProbe, OpensAnXServerOnAHostByTcp)
{
    SorrelTesting::TempFolder folder("sorrel-display");
    VirtualXServer server(folder.path(), {.alsoByTcp = true});
    REQUIRE_RUNNING(server);
    const ScopedEnvironment authority("XAUTHORITY", server.rightAuthority().c_str());
    const std::string n = std::to_string(server.number());
    // The forms an ssh session's forwarded display takes, by the loopback address, which
    // resolves where no hosts file names localhost.
    for (const std::string &display :
         {"127.0.0.1:" + n, "127.0.0.1:" + n + ".0", "tcp/127.0.0.1:" + n})
        EXPECT_EQ(X11Connection(display).failure(), std::nullopt) << display;
}

TEST(DisplayProbe, SaysWhyAnXServerThatAnswersCannotBeOpened)
{
    SorrelTesting::TempFolder folder("sorrel-display");
    VirtualXServer server(folder.path());
    REQUIRE_RUNNING(server);
    const std::string refused = "the X server there refused the connection, saying ";
    const struct
    {
        const char *name;
        std::string display;
        std::filesystem::path authority;
        std::optional<std::string> expected;
    } cases[] = {
        // A server that asks for a cookie the client lacks passed, and the toolkit aborted.
        {"a wrong cookie", server.display(), server.wrongAuthority(),
         refused + "\"Invalid MIT-MAGIC-COOKIE-1 key\" (check XAUTHORITY)"},
        {"no cookie", server.display(), server.missingAuthority(),
         refused + "\"Authorization required, but no authorization protocol specified\" (check "
                   "XAUTHORITY)"},
        {"a screen it does not have", server.display() + ".3", server.rightAuthority(),
         "the X server there has no screen 3"},
    };
    for (const auto &c : cases) {
        const ScopedEnvironment authority("XAUTHORITY", c.authority.c_str());
        testing::internal::CaptureStderr();
        const std::optional<std::string> failure = X11Connection(c.display).failure();
        // The server's words come once, in the answer, not also on standard error.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_EQ(failure, c.expected) << c.name;
    }
}

TEST(DisplayProbe, AConnectionHeldKeepsTheXServerFromStartingOver)
{
    SorrelTesting::TempFolder folder("sorrel-display");
    VirtualXServer server(folder.path(), {.startsOverWhenLeft = true});
    REQUIRE_RUNNING(server);
    const ScopedEnvironment authority("XAUTHORITY", server.rightAuthority().c_str());
    X11Connection held(server.display());
    ASSERT_TRUE(held.open()) << *held.failure();
    // Alone, each client that leaves sets the server starting over, and the next one, come
    // meanwhile, is dropped; the toolkit comes right after the check.
    X11Connection moved = std::move(held);
    for (int attempt = 0; attempt < 100; ++attempt)
        ASSERT_EQ(X11Connection(server.display()).failure(), std::nullopt) << attempt;
}

TEST(DisplayProbe, SaysWhenADisplayNameIsNotOne)
{
    for (const char *display : {"nonsense", ":", ":x", ":0.x"})
        EXPECT_EQ(X11Connection(display).failure(),
                  "that is not a display name of the form [host]:number[.screen]")
            << display;
}

TEST(DisplayProbe, ConnectsToAWaylandCompositorByItsSocket)
{
    SorrelTesting::TempFolder runtime("sorrel-display");
    const UniqueFd listening =
        SorrelTesting::listenAtLocalSocket((runtime / "wayland-7").native(), false);
    ASSERT_TRUE(listening.valid());
    const std::string nobody = "no Wayland compositor answers there";
    const struct
    {
        const char *name;
        std::string display;
        std::string runtimeFolder;
        std::optional<std::string> expected;
    } cases[] = {
        {"a name in the runtime folder", "wayland-7", runtime.path().native(), std::nullopt},
        {"an absolute path", (runtime / "wayland-7").native(), "", std::nullopt},
        {"a name nothing listens at", "wayland-8", runtime.path().native(), nobody},
        {"a stale socket file", "wayland-9", runtime.path().native(), nobody},
        {"a name without a runtime folder", "wayland-7", "",
         "XDG_RUNTIME_DIR, where its socket would be, is not set"},
    };
    {
        // Left behind by a compositor that ended without removing it.
        const UniqueFd stale =
            SorrelTesting::listenAtLocalSocket((runtime / "wayland-9").native(), false);
        ASSERT_TRUE(stale.valid());
    }
    {
        const ScopedEnvironment noneHanded("WAYLAND_SOCKET", nullptr);
        for (const auto &c : cases)
            EXPECT_EQ(waylandDisplayFailure(c.display, c.runtimeFolder), c.expected) << c.name;
    }
    // A connection handed over in WAYLAND_SOCKET is left for the toolkit to take.
    const ScopedEnvironment handed("WAYLAND_SOCKET", "9");
    EXPECT_EQ(waylandDisplayFailure("wayland-8", runtime.path().native()), std::nullopt);
    EXPECT_STREQ(std::getenv("WAYLAND_SOCKET"), "9");
}

} // namespace
