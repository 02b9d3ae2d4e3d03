#include "platform/DisplayProbe.h"

#include "platform/UniqueFd.h"
#include "testing/DisplaySockets.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

namespace {

using SorrelPlatform::UniqueFd;
using SorrelPlatform::waylandDisplayFailure;
using SorrelPlatform::x11DisplayFailure;

constexpr std::chrono::milliseconds timeout{5000};

TEST(DisplayProbe, ConnectsToALocalXServerByItsNumberInEveryForm)
{
    auto [number, listening] = SorrelTesting::unusedX11Display();
    ASSERT_GE(number, 0);
    const std::string n = std::to_string(number);
    const std::string nobody = "no X server answers there";
    for (const std::string &display : {":" + n, ":" + n + ".0", "unix:" + n, "unix/:" + n}) {
        EXPECT_EQ(x11DisplayFailure(display, timeout), std::nullopt) << display;
    }
    listening.reset();
    // A stale DISPLAY: the server has gone.
    for (const std::string &display : {":" + n, ":" + n + ".0", "unix:" + n, "unix/:" + n}) {
        EXPECT_EQ(x11DisplayFailure(display, timeout), nobody) << display;
    }
}

TEST(DisplayProbe, ConnectsToAnXServerOnAHostByTcp)
{
    const UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd.get(), 4), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(getsockname(fd.get(), reinterpret_cast<sockaddr *>(&address), &size), 0);
    const int port = ntohs(address.sin_port);
    ASSERT_GT(port, 6000);
    const std::string number = std::to_string(port - 6000);
    // The forms an ssh session's forwarded display takes.
    EXPECT_EQ(x11DisplayFailure("127.0.0.1:" + number, timeout), std::nullopt);
    EXPECT_EQ(x11DisplayFailure("localhost:" + number + ".0", timeout), std::nullopt);
    EXPECT_EQ(x11DisplayFailure("tcp/127.0.0.1:" + number, timeout), std::nullopt);
}

TEST(DisplayProbe, LeavesFormsItDoesNotKnowToTheToolkit)
{
    for (const char *display : {"", "nonsense", ":", ":x", ":-1", "host::0", "decnet/host:0"})
        EXPECT_EQ(x11DisplayFailure(display, timeout), std::nullopt) << display;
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
    for (const auto &c : cases)
        EXPECT_EQ(waylandDisplayFailure(c.display, c.runtimeFolder), c.expected) << c.name;
}

} // namespace
