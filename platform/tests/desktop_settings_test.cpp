/*
 * Checks how the reduced motion choice is made from an override text and the desktop's animation
 * setting. A fake runner stands in for the settings tool: it gives a canned answer and records or
 * counts the requests, so the tests see both the decision and whether the desktop was asked at
 * all. The first test passes the override directly, the second goes through the environment
 * variable.
 */
#include "platform/DesktopSettings.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

using namespace SorrelPlatform;

namespace {

// Holds copies of what the runner was given, so it can be checked after the decision has returned.
struct Call
{
    std::filesystem::path program;
    std::vector<std::string> arguments;
    ProcessOptions options;
};

} // namespace

TEST(ReducedMotion, OverrideWinsElseTheDesktopAnimationSettingDecides)
{
    const ProcessResult animationsOff{.status = 0, .output = "false\n", .started = true};
    const ProcessResult animationsOn{.status = 0, .output = "true\n", .started = true};
    // This and the next two results are the ways to get no usable answer: the tool reports an
    // error, never starts, or runs out of time. In all of them motion is expected to stay on.
    const ProcessResult noSuchKey{.status = 1, .output = "", .started = true};
    const ProcessResult noTool{.status = -1, .output = "", .started = false};
    const ProcessResult timedOut{.status = -1, .output = "", .started = true, .timedOut = true};
    const struct
    {
        const char *name;
        std::optional<std::string_view> overrideText;
        ProcessResult answer;
        bool expected;
        bool asksDesktop;
    } cases[] = {
        {"override on", "1", animationsOn, true, false},
        {"override 0, desktop animations on", "0", animationsOn, false, true},
        // "0" is no override: the desktop's own request for reduced motion still holds.
        {"override 0, desktop animations off", "0", animationsOff, true, true},
        {"no override, animations off", std::nullopt, animationsOff, true, true},
        {"no override, animations on", std::nullopt, animationsOn, false, true},
        {"unknown override text", "yes", animationsOff, true, true},
        {"setting missing", std::nullopt, noSuchKey, false, true},
        {"tool missing", std::nullopt, noTool, false, true},
        {"tool hangs", std::nullopt, timedOut, false, true},
    };
    for (const auto &c : cases) {
        // Starts empty for each row, so the number of calls belongs to this decision alone.
        std::vector<Call> calls;
        const ToolRunner runner = [&](const std::filesystem::path &program,
                                      const std::vector<std::string> &arguments,
                                      const ProcessOptions &options) {
            calls.push_back({program, arguments, options});
            return c.answer;
        };
        EXPECT_EQ(decideReducedMotion(c.overrideText, runner), c.expected) << c.name;
        // Must be an ASSERT, since calls[0] is read below and would be out of range if the desktop
        // had not been asked.
        ASSERT_EQ(calls.size(), c.asksDesktop ? 1u : 0u) << c.name;
        if (c.asksDesktop) {
            EXPECT_EQ(calls[0].program, "/usr/bin/gsettings") << c.name;
            EXPECT_EQ(calls[0].arguments,
                      (std::vector<std::string>{"get", "org.gnome.desktop.interface",
                                                "enable-animations"}))
                << c.name;
            EXPECT_EQ(calls[0].options.timeout, std::chrono::milliseconds(200)) << c.name;
            EXPECT_EQ(calls[0].options.capture, OutputCapture::standardOutputOnly) << c.name;
        }
    }
}

TEST(ReducedMotion, ReadForThisProcessFromTheEnvironmentVariableAndTheDesktop)
{
    const struct
    {
        const char *name;
        const char *variable;
        const char *desktopAnswer;
        bool expected;
    } cases[] = {
        {"variable 1", "1", "true\n", true},
        {"variable 0, desktop animations off", "0", "false\n", true},
        {"no variable, desktop animations on", nullptr, "true\n", false},
        {"no variable, desktop animations off", nullptr, "false\n", true},
    };
    for (const auto &c : cases) {
        const SorrelTesting::ScopedEnvironment variable("SORREL_REDUCE_MOTION", c.variable);
        // Counts across both reads below: variable "1" gives 0, while "0" or no variable gives 2,
        // one request per read.
        int asked = 0;
        const ToolRunner runner = [&](const std::filesystem::path &,
                                      const std::vector<std::string> &, const ProcessOptions &) {
            ++asked;
            return ProcessResult{.status = 0, .output = c.desktopAnswer, .started = true};
        };
        EXPECT_EQ(readReducedMotion(runner), c.expected) << c.name;
        // Read afresh on each call: the entry point decides when.
        EXPECT_EQ(readReducedMotion(runner), c.expected) << c.name;
        // A string_view cannot be built from a null pointer, so an absent variable is compared as
        // empty text.
        EXPECT_EQ(asked, std::string_view(c.variable ? c.variable : "") == "1" ? 0 : 2) << c.name;
    }
}
