/*
 * Runs a table of file, digest, walk and process calls and counts this process's entries in
 * /proc/self/fd around each one. Equal counts mean the call closed what it opened, whether it
 * succeeded, refused its input or was stopped. The rows share one temporary tree and run in order,
 * and each takes its own starting count, so a leak is charged to the row that caused it.
 */
#include "platform/DirectoryWalker.h"
#include "platform/FileFacts.h"
#include "platform/ProcessRunner.h"
#include "platform/Sha256.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace SorrelPlatform {
namespace {

using SorrelTesting::TempFolder;

// Listing the folder itself holds a descriptor, which is counted too. As both counts include it,
// the comparison stays fair.
std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Every opener gives its descriptors back on each way out, the failing ones included.
TEST(DescriptorOwnership, NoOpenerLeavesADescriptorOpen)
{
    TempFolder temp;
    SorrelTesting::writeFile(temp / "small.txt", "small");
    SorrelTesting::writeFile(temp / "large.txt", std::string(100'000, 'x'));
    SorrelTesting::writeFile(temp / "tree" / "a" / "b" / "c.txt", "c");
    SorrelTesting::writeFile(temp / "tree" / "d" / "e.txt", "e");
    // Nothing ever writes to this FIFO, so an opener that waited for a writer would hang the test
    // instead of failing it.
    ASSERT_EQ(mkfifo((temp / "fifo").c_str(), 0600), 0);

    struct Case
    {
        const char *name;
        std::function<void()> open;
    };
    const std::vector<Case> cases{
        {"small file read", [&] { EXPECT_TRUE(readSmallFile(temp / "small.txt", 100)); }},
        {"small file too large", [&] { EXPECT_FALSE(readSmallFile(temp / "large.txt", 100)); }},
        {"small file that is a FIFO", [&] { EXPECT_FALSE(readSmallFile(temp / "fifo", 100)); }},
        {"digest of a file", [&] { EXPECT_TRUE(sha256OfFile(temp / "large.txt")); }},
        {"digest of a folder", [&] { EXPECT_FALSE(sha256OfFile(temp / "tree")); }},
        {"digest of a FIFO", [&] { EXPECT_FALSE(sha256OfFilePrefix(temp / "fifo", 10)); }},
        {"stopped digest",
         [&] {
             // Stop is requested before the call, so this row covers a digest cancelled from the
             // outset.
             std::stop_source stopped;
             stopped.request_stop();
             EXPECT_FALSE(sha256OfFile(temp / "large.txt", stopped.get_token()));
         }},
        {"whole walk", [&] { EXPECT_GT(folderSizeOnDisk(temp / "tree"), 0); }},
        {"walk stopped deep down",
         [&] {
             // Only tree/a/b/c.txt lies at depth 3, so the walk stops while below two nested
             // folders.
             walkDirectory(temp / "tree", {}, [](const WalkEntry &entry) {
                 return entry.depth == 3 ? WalkAction::stop : WalkAction::proceed;
             });
         }},
        {"process", [&] { EXPECT_EQ(runProcess("/bin/echo", {"x"}).output, "x\n"); }},
        {"process that cannot start",
         [&] { EXPECT_FALSE(runProcess(temp / "missing", {}).started); }},
    };
    for (const auto &c : cases) {
        const std::size_t before = openDescriptors();
        c.open();
        EXPECT_EQ(openDescriptors(), before) << c.name;
    }
}

} // namespace
} // namespace SorrelPlatform
