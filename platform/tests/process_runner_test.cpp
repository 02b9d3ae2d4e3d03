#include "platform/ProcessRunner.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>

using namespace SorrelPlatform;
using namespace std::chrono_literals;
using SorrelTesting::TempFolder;
using SorrelTesting::writeFile;

TEST(ProcessRunner, CapturesOutputAndExitStatus)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> arguments;
        OutputCapture capture;
        std::string output;
        int status;
    };
    const std::string script = "printf out; printf err >&2; exit 3";
    const Case cases[] = {
        {"combined", {"-c", script}, OutputCapture::combined, "outerr", 3},
        {"standard output only", {"-c", script}, OutputCapture::standardOutputOnly, "out", 3},
        {"success", {"-c", "echo done"}, OutputCapture::combined, "done\n", 0},
        {"killed by a signal", {"-c", "printf x; kill -9 $$"}, OutputCapture::combined, "x", -1},
        {"input is empty", {"-c", "cat; echo end"}, OutputCapture::combined, "end\n", 0},
        // More than a pipe holds, so the child blocks until it is read.
        {"large output",
         {"-c", "head -c 300000 /dev/zero | tr '\\0' a"},
         OutputCapture::combined,
         std::string(300000, 'a'),
         0},
    };
    for (const Case &c : cases) {
        ProcessResult result =
            runProcess("/bin/sh", c.arguments, ProcessOptions{.capture = c.capture});
        EXPECT_TRUE(result.started) << c.name;
        EXPECT_FALSE(result.timedOut) << c.name;
        EXPECT_EQ(result.output, c.output) << c.name;
        EXPECT_EQ(result.status, c.status) << c.name;
    }
}

TEST(ProcessRunner, ArgumentsReachTheProgramVerbatimWithoutAShell)
{
    const std::vector<std::string> arguments = {
        "two words", "it's \"quoted\"", "$HOME", "`id`", "; rm -rf /", "*", "", "ünï\tcode"};
    // printf repeats its format for each argument, one per line between brackets.
    std::vector<std::string> all = {"[%s]\\n"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    ProcessResult result = runProcess("/usr/bin/printf", all);
    ASSERT_TRUE(result.started);
    std::string expected;
    for (const std::string &argument : arguments)
        expected += "[" + argument + "]\n";
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.status, 0);
}

TEST(ProcessRunner, ProgramThatCannotStartGivesNothing)
{
    TempFolder temp;
    writeFile(temp / "not-executable", "#!/bin/sh\necho hi\n");
    ASSERT_EQ(chmod((temp / "not-executable").c_str(), 0644), 0);
    struct Case
    {
        const char *name;
        std::filesystem::path program;
    };
    const Case cases[] = {
        {"missing", temp / "missing"},
        {"a folder", temp.path()},
        {"relative name", "sh"},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        // Root may run a file without execute permission bits only if some bit is set.
        EXPECT_EQ(runProcess(c.program, {"-c", "echo hi"}), ProcessResult{}) << c.name;
    }
    if (!SorrelTesting::runningAsRoot()) {
        EXPECT_EQ(runProcess(temp / "not-executable", {}), ProcessResult{});
    }
}

TEST(ProcessRunner, TimeLimitKillsTheChildAndItsChildren)
{
    TempFolder temp;
    const auto marker = temp / "grandchild-ran";
    // The grandchild holds the pipe open too; the limit must end both.
    const std::string script =
        "printf started; (sleep 2; touch '" + marker.string() + "') & sleep 30";
    auto begin = std::chrono::steady_clock::now();
    ProcessResult result = runProcess("/bin/sh", {"-c", script}, {.timeout = 300ms});
    auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.output, "started");
    EXPECT_LT(elapsed, 10s);
    std::this_thread::sleep_for(2500ms);
    EXPECT_FALSE(std::filesystem::exists(marker));

    // A child that closes its output early but runs on is still held to the limit.
    result = runProcess("/bin/sh", {"-c", "exec >&- 2>&-; sleep 30"}, {.timeout = 300ms});
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, -1);

    // Within the limit nothing changes.
    result = runProcess("/bin/sh", {"-c", "echo quick"}, {.timeout = 10s});
    EXPECT_EQ(result, (ProcessResult{.status = 0, .output = "quick\n", .started = true}));
}

TEST(ProcessRunner, RunsFromManyThreadsAtOnce)
{
    std::vector<std::string> outputs(8);
    {
        std::vector<std::jthread> threads;
        for (std::size_t index = 0; index < outputs.size(); ++index) {
            threads.emplace_back([&outputs, index] {
                for (int round = 0; round < 10; ++round)
                    outputs[index] +=
                        runProcess("/bin/echo", {std::to_string(index)}, {.timeout = 10s}).output;
            });
        }
    }
    for (std::size_t index = 0; index < outputs.size(); ++index) {
        std::string expected;
        for (int round = 0; round < 10; ++round)
            expected += std::to_string(index) + "\n";
        EXPECT_EQ(outputs[index], expected) << index;
    }
}
