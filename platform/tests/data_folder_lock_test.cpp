#include "platform/DataFolderLock.h"

#include "platform/UniqueFd.h"
#include "testing/DisplaySockets.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using SorrelPlatform::DataFolderLock;
namespace fs = std::filesystem;

TEST(DataFolderLock, OneHolderPerFolderAcrossProcesses)
{
    SorrelTesting::TempFolder temp;
    const auto folder = temp / "data" / "com.quillmere.Sorrel";
    {
        DataFolderLock first(folder);
        ASSERT_TRUE(first.held()) << first.error();
        EXPECT_TRUE(fs::is_regular_file(folder / DataFolderLock::fileName));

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

// What each of `count` processes got when they all tried the lock at one instant and kept
// what they got until every one had tried: 'H' held, 'E' held elsewhere, 'R' refused.
std::string lockAtOnce(const fs::path &folder, int count)
{
    int start[2];
    int results[2];
    int release[2];
    if (pipe(start) != 0 || pipe(results) != 0 || pipe(release) != 0)
        return "no pipes";
    std::vector<pid_t> children;
    for (int index = 0; index < count; ++index) {
        const pid_t child = fork();
        if (child == 0) {
            char go = 0;
            close(start[1]);
            close(release[1]);
            if (read(start[0], &go, 1) != 0)
                _exit(1);
            const DataFolderLock lock(folder);
            const char got = lock.held() ? 'H' : lock.heldElsewhere() ? 'E' : 'R';
            if (write(results[1], &got, 1) != 1)
                _exit(1);
            // Held until the parent has heard from everyone.
            static_cast<void>(read(release[0], &go, 1));
            _exit(0);
        }
        children.push_back(child);
    }
    close(start[0]);
    close(results[1]);
    close(release[0]);
    // Closing the start pipe lets every child go at once.
    close(start[1]);
    std::string got;
    char one = 0;
    while (static_cast<int>(got.size()) < count && read(results[0], &one, 1) == 1)
        got += one;
    close(release[1]);
    close(results[0]);
    for (const pid_t child : children)
        waitpid(child, nullptr, 0);
    std::sort(got.begin(), got.end());
    return got;
}

TEST(DataFolderLock, OfStartsAtOneInstantExactlyOneHoldsIt)
{
    SorrelTesting::TempFolder temp;
    const auto folder = temp / "data" / "com.quillmere.Sorrel";
    EXPECT_EQ(lockAtOnce(folder, 8), "EEEEEEEH");
    // With a folder at the lock's path, none holds it and none takes it for another's.
    SorrelTesting::TempFolder blocked;
    fs::create_directories(blocked / "com.quillmere.Sorrel" / DataFolderLock::fileName);
    EXPECT_EQ(lockAtOnce(blocked / "com.quillmere.Sorrel", 8), "RRRRRRRR");
}

// A start with anything but a plain file at the lock's path (the start of two that at one
// instant each ran the recovery and each moved what the other was moving) is refused, says what
// stands there, and changes nothing.
TEST(DataFolderLock, FailsClosedWhenSomethingElseStandsAtTheLocksPath)
{
    SorrelTesting::TempFolder temp;
    const fs::path elsewhere = temp / "elsewhere.txt";
    std::ofstream(elsewhere) << "the user's";
    const struct
    {
        const char *name;
        std::function<void(const fs::path &)> plant;
        std::string standing;
    } cases[] = {
        {"a folder", [](const fs::path &at) { fs::create_directory(at); }, "A folder"},
        {"a dangling symbolic link",
         [&](const fs::path &at) { fs::create_symlink(temp / "missing", at); },
         "A dangling symbolic link"},
        {"a symbolic link to a file",
         [&](const fs::path &at) { fs::create_symlink(elsewhere, at); }, "A symbolic link"},
        {"a named pipe", [](const fs::path &at) { mkfifo(at.c_str(), 0600); }, "A named pipe"},
    };
    for (const auto &c : cases) {
        const fs::path folder = temp / c.name / "com.quillmere.Sorrel";
        fs::create_directories(folder);
        const fs::path path = folder / DataFolderLock::fileName;
        c.plant(path);
        const DataFolderLock lock(folder);
        EXPECT_FALSE(lock.held()) << c.name;
        EXPECT_FALSE(lock.heldElsewhere()) << c.name;
        EXPECT_EQ(lock.error(),
                  c.standing + " stands at " + path.native() +
                      ", where Sorrel keeps its lock; Sorrel needs a plain file there.")
            << c.name;
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << c.name;
        EXPECT_FALSE(fs::exists(temp / "missing")) << c.name;
    }
    EXPECT_EQ(SorrelTesting::readFile(elsewhere), "the user's");

    const fs::path socketFolder = temp / "socket" / "com.quillmere.Sorrel";
    fs::create_directories(socketFolder);
    const SorrelPlatform::UniqueFd bound = SorrelTesting::listenAtLocalSocket(
        (socketFolder / DataFolderLock::fileName).native(), false);
    ASSERT_TRUE(bound.valid());
    const DataFolderLock atSocket(socketFolder);
    EXPECT_FALSE(atSocket.held());
    EXPECT_EQ(atSocket.error().rfind("A socket stands at ", 0), 0u) << atSocket.error();
}

TEST(DataFolderLock, FailsClosedOnALockFileItCannotWrite)
{
    SorrelTesting::TempFolder temp;
    const fs::path folder = temp / "com.quillmere.Sorrel";
    SorrelTesting::writeFile(folder / DataFolderLock::fileName, "", 0400);
    fs::permissions(folder, fs::perms::owner_all);
    const int outcome = SorrelTesting::runWithoutPrivileges(temp.path(), [&] {
        const DataFolderLock lock(folder);
        const std::string expected =
            "The file " + (folder / DataFolderLock::fileName).native() +
            ", where Sorrel keeps its lock, cannot be opened for writing (Permission denied); "
            "Sorrel needs a plain file there that it can write.";
        return !lock.held() && !lock.heldElsewhere() && lock.error() == expected ? 0 : 1;
    });
    EXPECT_EQ(outcome, 0);
}

// The data folder is judged before anything is made or locked in it: a link there is never
// followed, so nothing appears where it leads.
TEST(DataFolderLock, RefusesADataFolderThatIsALinkOrNoFolderBeforeMakingAnything)
{
    SorrelTesting::TempFolder temp;
    const fs::path target = temp / "target";
    fs::create_directory(target);
    const fs::path plainFile = temp / "plain";
    std::ofstream(plainFile) << "x";
    const struct
    {
        const char *name;
        fs::path folder;
        std::function<void(const fs::path &)> plant;
        std::string expected;
    } cases[] = {
        {"a symbolic link to a folder", temp / "linked" / "com.quillmere.Sorrel",
         [&](const fs::path &at) { fs::create_symlink(target, at); },
         "A symbolic link stands at " + (temp / "linked" / "com.quillmere.Sorrel").native() +
             ", where Sorrel keeps its data; Sorrel does not follow it, and needs a folder there."},
        {"a dangling symbolic link", temp / "dangling" / "com.quillmere.Sorrel",
         [&](const fs::path &at) { fs::create_symlink(target / "missing", at); },
         "A dangling symbolic link stands at " +
             (temp / "dangling" / "com.quillmere.Sorrel").native() +
             ", where Sorrel keeps its data; Sorrel does not follow it, and needs a folder there."},
        {"a file", temp / "file" / "com.quillmere.Sorrel",
         [](const fs::path &at) { std::ofstream(at) << "x"; },
         "A file stands at " + (temp / "file" / "com.quillmere.Sorrel").native() +
             ", where Sorrel keeps its data; Sorrel needs a folder there."},
        {"a folder that cannot be made", plainFile / "com.quillmere.Sorrel",
         [](const fs::path &) {},
         "Sorrel cannot make its data folder " + (plainFile / "com.quillmere.Sorrel").native() +
             " (Not a directory)."},
    };
    for (const auto &c : cases) {
        std::error_code parentIsAFile;
        fs::create_directories(c.folder.parent_path(), parentIsAFile);
        c.plant(c.folder);
        const DataFolderLock lock(c.folder);
        EXPECT_FALSE(lock.held()) << c.name;
        EXPECT_FALSE(lock.heldElsewhere()) << c.name;
        EXPECT_EQ(lock.error(), c.expected) << c.name;
    }
    EXPECT_TRUE(SorrelTesting::folderEntries(target).empty());
    EXPECT_FALSE(fs::exists(target / "missing"));
}

} // namespace
