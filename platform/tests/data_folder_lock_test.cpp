#include "platform/DataFolderLock.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using SorrelPlatform::DataFolderLock;

TEST(DataFolderLock, OneHolderPerFolderAcrossProcesses)
{
    SorrelTesting::TempFolder temp;
    const auto folder = temp / "data" / "com.quillmere.Sorrel";
    {
        DataFolderLock first(folder);
        ASSERT_TRUE(first.held()) << first.error();
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / DataFolderLock::fileName));

        // Another process (and another open of the file in this one) is refused.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const DataFolderLock second(folder);
            _exit(second.heldElsewhere() && !second.held() && second.error().empty() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const DataFolderLock again(folder);
        EXPECT_TRUE(again.heldElsewhere());
        EXPECT_FALSE(again.held());
    }
    // Let go with its holder.
    const DataFolderLock after(folder);
    EXPECT_TRUE(after.held());
}

TEST(DataFolderLock, AFolderThatCannotBeMadeIsNeitherHeldNorHeldElsewhere)
{
    SorrelTesting::TempFolder temp;
    std::ofstream(temp / "file") << "x";
    const DataFolderLock lock(temp / "file" / "com.quillmere.Sorrel");
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(lock.heldElsewhere());
    EXPECT_FALSE(lock.error().empty());
}

} // namespace
