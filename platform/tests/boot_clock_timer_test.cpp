/*
 * Checks a timer that is used through a file descriptor, both by what the kernel reports about
 * that descriptor and by whether poll finds it readable. Each table row picks from the same fixed
 * steps: arm, arm again, wait for the expiry, disarm, then poll and take the expiry.
 */
#include "platform/BootClockTimer.h"

#include "platform/FileFacts.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <optional>
#include <string>

using namespace SorrelPlatform;
using namespace std::chrono_literals;

namespace {

// Waits for the timer to become readable; the timeout only bounds a broken timer.
bool readable(const BootClockTimer &timer, int timeoutMilliseconds)
{
    pollfd entry{.fd = timer.fd(), .events = POLLIN, .revents = 0};
    return ::poll(&entry, 1, timeoutMilliseconds) == 1 && (entry.revents & POLLIN);
}

} // namespace

TEST(BootClockTimer, CountsOnTheClockThatIncludesSuspendedTime)
{
    BootClockTimer timer;
    ASSERT_TRUE(timer.valid());
    // For a timer descriptor the kernel lists the clock's number in fdinfo, so the clock can be
    // checked without suspending the machine.
    const auto info = readSmallFile("/proc/self/fdinfo/" + std::to_string(timer.fd()));
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("clockid: " + std::to_string(CLOCK_BOOTTIME)), std::string::npos) << *info;
}

TEST(BootClockTimer, ExpiresOnceWhenArmedAndNotWhenDisarmed)
{
    struct Case
    {
        const char *name;
        std::optional<std::chrono::nanoseconds> first;
        std::optional<std::chrono::nanoseconds> second; // a second arming replaces the first
        bool disarmAfterExpiry;
        bool disarm;
        bool expires;
    };
    // In "re-armed later" the 0ns arming may already have expired, and the one-hour arming must
    // still leave nothing to read.
    const Case cases[] = {
        {"never armed", std::nullopt, std::nullopt, false, false, false},
        {"zero delay", 0ns, std::nullopt, false, false, true},
        {"negative delay", -5s, std::nullopt, false, false, true},
        {"re-armed sooner", 1h, 0ns, false, false, true},
        {"re-armed later", 0ns, 1h, false, false, false},
        {"disarmed after expiring", 0ns, std::nullopt, true, true, false},
        {"disarmed while pending", 1h, std::nullopt, false, true, false},
    };
    for (const Case &c : cases) {
        BootClockTimer timer;
        ASSERT_TRUE(timer.valid()) << c.name;
        if (c.first) {
            ASSERT_TRUE(timer.arm(*c.first)) << c.name;
        }
        if (c.second) {
            ASSERT_TRUE(timer.arm(*c.second)) << c.name;
        }
        if (c.disarmAfterExpiry) {
            // Makes sure the expiry is already pending when disarm runs; without the wait, disarm
            // might merely stop a countdown.
            ASSERT_TRUE(readable(timer, 10'000)) << c.name;
        }
        if (c.disarm)
            timer.disarm();
        // A row expecting an expiry returns as soon as it comes; the others poll once without
        // waiting.
        EXPECT_EQ(readable(timer, c.expires ? 10'000 : 0), c.expires) << c.name;
        EXPECT_EQ(timer.takeExpiry(), c.expires) << c.name;
        EXPECT_FALSE(timer.takeExpiry()) << c.name << ": an expiry is taken once";
    }
}
