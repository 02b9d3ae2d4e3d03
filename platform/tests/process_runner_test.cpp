#include "platform/ProcessRunner.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

namespace {

// Whether the process `pid` has ended (or is gone) within a generous bound; a process that was
// not ended waits on its pipe forever, so it fails this instead of hanging the test.
bool processEnds(pid_t pid)
{
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0)
        return errno == ESRCH;
    pollfd ended{.fd = handle, .events = POLLIN, .revents = 0};
    const bool readable = poll(&ended, 1, 60'000) == 1;
    close(handle);
    return readable;
}

} // namespace

TEST(ProcessRunner, TimeLimitKillsTheChildAndItsChildren)
{
    TempFolder temp;
    const auto pipe = temp / "never-written";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const auto pidFile = temp / "grandchild";
    // The child prints, starts a grandchild that holds the output open too, and both wait on a
    // pipe that nobody writes, so only the limit can end them. The limit may pass before a
    // loaded machine has started the grandchild; then the run is repeated with a longer limit
    // until it has, so that the check below always covers a child with a child of its own.
    const std::string script = "printf started; sh -c 'echo $$ > \"$1\"; read line < \"$2\"' "
                               "grandchild '" +
                               pidFile.string() + "' '" + pipe.string() + "' & read line < '" +
                               pipe.string() + "'";
    pid_t grandchild = 0;
    for (auto limit = 300ms; grandchild == 0 && limit < 60s; limit *= 2) {
        std::filesystem::remove(pidFile);
        const ProcessResult result = runProcess("/bin/sh", {"-c", script}, {.timeout = limit});
        EXPECT_TRUE(result.started);
        EXPECT_TRUE(result.timedOut);
        EXPECT_EQ(result.status, -1);
        const std::string written = SorrelTesting::readFile(pidFile);
        if (written.empty())
            continue;
        grandchild = std::stoi(written);
        EXPECT_EQ(result.output, "started") << "what was printed before the limit is kept";
    }
    ASSERT_NE(grandchild, 0);
    EXPECT_TRUE(processEnds(grandchild)) << "the grandchild was ended with the child";

    // A child that closes its output early but runs on is still held to the limit.
    const ProcessResult closed =
        runProcess("/bin/sh", {"-c", "exec >&- 2>&-; read line < '" + pipe.string() + "'"},
                   {.timeout = 300ms});
    EXPECT_TRUE(closed.timedOut);
    EXPECT_EQ(closed.status, -1);

    // Within the limit nothing changes.
    const ProcessResult quick = runProcess("/bin/sh", {"-c", "echo quick"}, {.timeout = 60s});
    EXPECT_EQ(quick, (ProcessResult{.status = 0, .output = "quick\n", .started = true}));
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
