/*
 * Exercises a per-folder lock whose constructor settles the outcome: the tests build a lock on a
 * prepared folder, then read whether it is held, held elsewhere, or refused with a sentence in
 * error(). The first tests run competing processes through fork and pipes. The later ones plant
 * links, pipes, a socket, foreign owners or loose modes and compare the sentence, in full or by
 * its opening. Many also look at the disk afterwards, because a refusal has to leave things as
 * they were. Table rows that hand files to another user need root and are passed over without it.
 */
#include "platform/DataFolderLock.h"

#include "platform/UniqueFd.h"
#include "testing/DisplaySockets.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using SorrelPlatform::DataFolderLock;
namespace fs = std::filesystem;

TEST(DataFolderLock, OneHolderPerFolderAcrossProcesses)
{
    SorrelTesting::TempFolder temp;
    // Neither "data" nor the folder below it is made here, so the lock has to create the whole
    // path itself.
    const auto folder = temp / "data" / "com.quillmere.Sorrel";
    {
        // Lives only to the end of this block; the last check of the test relies on its destructor
        // letting the lock go.
        DataFolderLock first(folder);
        ASSERT_TRUE(first.held()) << first.error();
        EXPECT_TRUE(fs::is_regular_file(folder / DataFolderLock::fileName));

        // Another process (and another open of the file in this one) is refused.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const DataFolderLock second(folder);
            // The child has to end here. _exit runs no destructors and no exit handlers, so the
            // child's copies of `first` and `temp` stay untouched and buffered test output is not
            // written twice. The verdict travels as the exit status.
            _exit(second.heldElsewhere() && !second.held() && second.error().empty() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // WEXITSTATUS means something only after a normal exit, so a child killed by a signal
        // fails on the first half.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Also rules out a lock that belongs to the process as a whole, such as a classic fcntl
        // record lock, which the same process could simply take again.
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
    // Nothing is ever written to `start` or `release`: the parent closes its write end, and all
    // the children waiting in read see end of file together. Only `results` carries data, one
    // letter from each child.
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
            // A pipe reports end of file only when no process has its write end open. Each child
            // therefore drops the copies it inherited; a child that kept its own would wait for
            // good.
            close(start[1]);
            close(release[1]);
            // Zero is end of file, the signal to go. Anything else means the gate did not work,
            // and the child leaves without reporting.
            if (read(start[0], &go, 1) != 0)
                _exit(1);
            const DataFolderLock lock(folder);
            // 'R' is what remains when the lock is neither held nor held elsewhere, so it covers
            // any refusal whatever its sentence says.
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
    // With the parent's copy of the write end closed, the loop below meets end of file once the
    // last child is gone. A child that dies without reporting then yields a short string instead
    // of a hang.
    close(results[1]);
    close(release[0]);
    // Closing the start pipe lets every child go at once.
    close(start[1]);
    std::string got;
    char one = 0;
    while (static_cast<int>(got.size()) < count && read(results[0], &one, 1) == 1)
        got += one;
    // Only now may the holder leave. Had it gone earlier, a slow child could have found the lock
    // free and reported a second 'H'.
    close(release[1]);
    close(results[0]);
    // Reaping has to follow the closing of `release`: the children block on that pipe, and waitpid
    // would otherwise never return.
    for (const pid_t child : children)
        waitpid(child, nullptr, 0);
    // The letters arrive in whatever order the children were scheduled. Sorted, 'E' comes before
    // 'H', so one holder among eight reads "EEEEEEEH".
    std::sort(got.begin(), got.end());
    return got;
}

TEST(DataFolderLock, OfStartsAtOneInstantExactlyOneHoldsIt)
{
    SorrelTesting::TempFolder temp;
    const auto folder = temp / "data" / "com.quillmere.Sorrel";
    // The folder does not exist yet, so the eight also race to create it. An 'R' in the result
    // would mean that one of them stumbled over what another was just making.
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
        // The opening of the expected sentence: "A named pipe" becomes "A named pipe stands at",
        // followed by the path and the advice.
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
        // With the named pipe it also matters that this returns at all: a blocking open of a pipe
        // for writing alone waits for a reader, and there is none here.
        const DataFolderLock lock(folder);
        EXPECT_FALSE(lock.held()) << c.name;
        EXPECT_FALSE(lock.heldElsewhere()) << c.name;
        EXPECT_EQ(lock.error(),
                  c.standing + " stands at " + path.native() +
                      ", where Sorrel keeps its lock; Sorrel needs a plain file there.")
            << c.name;
        // symlink_status looks at the planted thing itself. Asking fs::exists about the path
        // directly would follow the dangling link and report it as gone.
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << c.name;
        // Opening the dangling link with permission to create would have made this file.
        EXPECT_FALSE(fs::exists(temp / "missing")) << c.name;
    }
    // The link to a file led here; unchanged text shows that the lock neither truncated nor wrote
    // it.
    EXPECT_EQ(SorrelTesting::readFile(elsewhere), "the user's");

    const fs::path socketFolder = temp / "socket" / "com.quillmere.Sorrel";
    fs::create_directories(socketFolder);
    // The descriptor is kept in `bound` until the test ends, so the socket is still open while the
    // lock is tried.
    const SorrelPlatform::UniqueFd bound = SorrelTesting::listenAtLocalSocket(
        (socketFolder / DataFolderLock::fileName).native(), false);
    ASSERT_TRUE(bound.valid());
    const DataFolderLock atSocket(socketFolder);
    EXPECT_FALSE(atSocket.held());
    // Searching backwards from position 0 can match only at the very start, so this compares the
    // opening of the sentence and not the rest.
    EXPECT_EQ(atSocket.error().rfind("A socket stands at ", 0), 0u) << atSocket.error();
}

TEST(DataFolderLock, FailsClosedOnALockFileItCannotWrite)
{
    SorrelTesting::TempFolder temp;
    const fs::path folder = temp / "com.quillmere.Sorrel";
    // Mode 0400 lets the owner read the file but not write it.
    SorrelTesting::writeFile(folder / DataFolderLock::fileName, "", 0400);
    // A loose umask could leave the folder writable by its group, and the lock would then refuse
    // it for that, with a different sentence.
    fs::permissions(folder, fs::perms::owner_all);
    // Root may write a file whatever its mode says, so the attempt has to be made without root's
    // rights. The lambda gives its verdict as a number, 0 when the lock is refused with exactly
    // the expected sentence.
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
        // In the last row the parent path is a plain file, so making the folders fails. The error
        // code keeps that from throwing and is then ignored, because reporting the failure is the
        // lock's part.
        std::error_code parentIsAFile;
        fs::create_directories(c.folder.parent_path(), parentIsAFile);
        c.plant(c.folder);
        const DataFolderLock lock(c.folder);
        EXPECT_FALSE(lock.held()) << c.name;
        EXPECT_FALSE(lock.heldElsewhere()) << c.name;
        EXPECT_EQ(lock.error(), c.expected) << c.name;
    }
    // One link leads to this folder and the other to a name inside it, so anything the lock had
    // made through either would show up here.
    EXPECT_TRUE(SorrelTesting::folderEntries(target).empty());
    EXPECT_FALSE(fs::exists(target / "missing"));
}

// A user with no entry in the password database, so that sentences name it by its number.
constexpr uid_t stranger = 54321;

// The name by which the sentences call the user the tests run as.
std::string runnerName()
{
    // Asks for the effective user, the one that new files belong to. A user without an entry, as
    // in some containers, is named by number instead.
    const passwd *entry = getpwuid(geteuid());
    return entry ? entry->pw_name : "uid " + std::to_string(geteuid());
}

// The whole sentence expected for something with the wrong owner. The owner comes as text, since
// it may be a name such as "nobody" or a number such as "uid 54321"; the mode comes as four octal
// digits.
std::string ownerMismatch(const std::string &subject, const std::string &owner,
                          const std::string &mode)
{
    const std::string runner = runnerName();
    return subject + " belongs to " + owner + " (mode " + mode + "), not to " + runner +
           ", who runs Sorrel: start Sorrel as " + owner +
           ", or give Sorrel's data folder and everything in it to " + runner +
           " (chown -R) and take write access away from group and others.";
}

// The whole sentence expected when the owner is right but group or others may write. All four
// octal digits are shown, so the sticky mode 01707 appears as "1707".
std::string writableByOthers(const std::string &subject, const std::string &mode)
{
    const std::string runner = runnerName();
    return subject + " (owner " + runner + ", mode " + mode +
           ") can be written by users other than " + runner +
           ", who runs Sorrel: take write access away from group and others (chmod go-w).";
}

// A data folder that another user can write is not Sorrel's: root, started over a folder a user
// planted notes and descriptions in, acted on them before any click.
TEST(DataFolderLock, RefusesADataFolderThatAnotherUserOwnsOrMayWriteBeforeMakingAnything)
{
    // The table spells this user "uid 54321", which would be wrong on a machine that has a name
    // for it.
    ASSERT_EQ(getpwuid(stranger), nullptr);
    // One identifier ties an item's parts together: it names the item's folder and, with
    // ".pending" or ".item" added, the two files beside it.
    const std::string item = "0F6C4D8E-2B1A-4C3D-9E8F-7A6B5C4D3E2F";
    const struct
    {
        const char *name;
        // Where the change is made, inside the data folder ("" for the folder itself).
        fs::path at;
        std::optional<uid_t> owner; // given to `at` when set (needs root)
        mode_t mode;                // the mode `at` is given
        // The sentence, from the data folder; empty when the folder is fine.
        std::function<std::string(const fs::path &)> expected;
    } cases[] = {
        {"readable by all, writable by its owner alone", "", std::nullopt, 0755,
         [](const fs::path &) { return std::string(); }},
        {"the data folder another user's", "", stranger, 0700,
         [](const fs::path &folder) {
             return ownerMismatch("Sorrel's data folder " + folder.native(), "uid 54321", "0700");
         }},
        {"the data folder group-writable", "", std::nullopt, 0770,
         [](const fs::path &folder) {
             return writableByOthers("Sorrel's data folder " + folder.native(), "0770");
         }},
        {"the data folder writable by others, sticky or not", "", std::nullopt, 01707,
         [](const fs::path &folder) {
             // The sticky bit only stops users from removing or renaming each other's entries.
             // Others could still add files, so it does not excuse the data folder itself, though
             // it does excuse a folder above it.
             return writableByOthers("Sorrel's data folder " + folder.native(), "1707");
         }},
        {"the quarantine folder another user's", "Quarantine", 65534, 0700,
         [](const fs::path &folder) {
             return ownerMismatch("The folder " + (folder / "Quarantine").native(), "nobody",
                                  "0700");
         }},
        {"the quarantine folder group-writable", "Quarantine", std::nullopt, 0775,
         [](const fs::path &folder) {
             return writableByOthers("The folder " + (folder / "Quarantine").native(), "0775");
         }},
        {"the database another user's", "Sorrel.sqlite3", stranger, 0600,
         [](const fs::path &folder) {
             return ownerMismatch("The file " + (folder / "Sorrel.sqlite3").native(), "uid 54321",
                                  "0600");
         }},
        {"the database writable by others", "Sorrel.sqlite3", std::nullopt, 0602,
         [](const fs::path &folder) {
             // Others may write here but not read; the write bit alone is enough for a refusal.
             return writableByOthers("The file " + (folder / "Sorrel.sqlite3").native(), "0602");
         }},
        {"a note another user's", "Quarantine/" + item + ".pending", stranger, 0600,
         [&](const fs::path &folder) {
             return ownerMismatch("The file " +
                                      (folder / "Quarantine" / (item + ".pending")).native(),
                                  "uid 54321", "0600");
         }},
        {"a description another user's", "Quarantine/" + item + ".item", 65534, 0600,
         [&](const fs::path &folder) {
             return ownerMismatch("The file " + (folder / "Quarantine" / (item + ".item")).native(),
                                  "nobody", "0600");
         }},
        // Its folders are private before it is read; an archive's mode follows the umask.
        {"an archive writable by its group", "Archive/a.zip", std::nullopt, 0664,
         [](const fs::path &) { return std::string(); }},
        {"a link of another user's at the database's journal", "Sorrel.sqlite3-journal", stranger,
         0777,
         [](const fs::path &folder) {
             // The owner that counts is the link's own. Its target does not exist and could not be
             // judged.
             return ownerMismatch("The symbolic link " +
                                      (folder / "Sorrel.sqlite3-journal").native(),
                                  "uid 54321", "0777");
         }},
    };
    SorrelTesting::TempFolder temp;
    int skipped = 0;
    int index = 0;
    for (const auto &c : cases) {
        if (c.owner && !SorrelTesting::runningAsRoot()) {
            ++skipped;
            continue;
        }
        const fs::path folder = temp / std::to_string(index++) / "com.quillmere.Sorrel";
        // Every row that runs starts from the same complete layout, so only the change made below
        // separates accepted from refused. The first row is accepted with the journal link in
        // place, so a link there that belongs to the runner is no reason to refuse.
        SorrelTesting::writeFile(folder / "Quarantine" / item / "report.txt", "report");
        SorrelTesting::writeFile(folder / "Quarantine" / (item + ".pending"), "/home/a/report");
        SorrelTesting::writeFile(folder / "Quarantine" / (item + ".item"), "sorrel-item 1\n");
        SorrelTesting::writeFile(folder / "Sorrel.sqlite3", "");
        SorrelTesting::writeFile(folder / "Archive" / "a.zip", "");
        fs::create_symlink(temp / "elsewhere", folder / "Sorrel.sqlite3-journal");
        // Joining an empty path would add a trailing slash, so the folder itself is handled apart.
        const fs::path at = c.at.empty() ? folder : folder / c.at;
        // chmod follows links, and this one dangles, so the call would fail. Linux reports links
        // as 0777 anyway, which is the mode that row gives.
        if (!fs::is_symlink(at)) {
            ASSERT_EQ(chmod(at.c_str(), c.mode), 0) << c.name;
        }
        if (c.owner) {
            // Changes the link itself, where chown would follow it to the missing target and fail.
            ASSERT_EQ(lchown(at.c_str(), *c.owner, *c.owner), 0) << c.name;
        }

        const DataFolderLock lock(folder);
        const std::string expected = c.expected(folder);
        EXPECT_EQ(lock.error(), expected) << c.name;
        // An empty sentence stands for acceptance, so one value decides both what error() says and
        // whether the lock is held.
        EXPECT_EQ(lock.held(), expected.empty()) << c.name;
        EXPECT_FALSE(lock.heldElsewhere()) << c.name;
        if (expected.empty())
            continue;
        // Nothing made, nothing loosened or tightened.
        EXPECT_FALSE(fs::exists(folder / DataFolderLock::fileName)) << c.name;
        EXPECT_EQ(SorrelTesting::permissionBits(at), c.mode) << c.name;
        struct stat facts;
        // lstat again keeps to the link itself, since stat would fail on its missing target.
        ASSERT_EQ(lstat(at.c_str(), &facts), 0) << c.name;
        EXPECT_EQ(facts.st_uid, c.owner.value_or(geteuid())) << c.name;
    }
    // Reported only after the loop, so a run without root still checks the rows that change
    // nothing but a mode.
    if (skipped > 0)
        GTEST_SKIP() << skipped << " cases give a file to another user, which only root can";
}

// The user Sorrel runs as is the lock's to judge: a folder of this process's user is another
// user's to the lock of any other.
TEST(DataFolderLock, JudgesTheFolderForTheUserItIsGiven)
{
    SorrelTesting::TempFolder temp;
    const fs::path folder = temp / "com.quillmere.Sorrel";
    fs::create_directories(folder);
    // With mode 0700 the owner is the only thing left to object to.
    fs::permissions(folder, fs::perms::owner_all);
    // The two users have to differ: normally this is 54321, but if the tests themselves run as
    // that user it becomes 54322.
    const uid_t other = geteuid() == stranger ? stranger + 1 : stranger;
    // The folder keeps its owner and the user it is judged for changes instead, so a mismatch can
    // be tested without root.
    const DataFolderLock lock(folder, other);
    EXPECT_FALSE(lock.held());
    const std::string runner = runnerName();
    EXPECT_EQ(lock.error(), "Sorrel's data folder " + folder.native() + " belongs to " + runner +
                                " (mode 0700), not to uid " + std::to_string(other) +
                                ", who runs Sorrel: start Sorrel as " + runner +
                                ", or give Sorrel's data folder and everything in it to uid " +
                                std::to_string(other) +
                                " (chown -R) and take write access away from group and others.");
    EXPECT_TRUE(SorrelTesting::folderEntries(folder).empty());
}

// Whoever may write a folder above the data folder could put another folder in its place; the
// sticky bit of a shared folder such as /tmp keeps them from it.
TEST(DataFolderLock, JudgesTheFoldersAboveTheDataFolderWhereTheyReallyAre)
{
    const std::string runner = runnerName();
    // Unlike writableByOthers, this names the folder's place above the data folder and also offers
    // XDG_DATA_HOME as a way out.
    const auto writableAbove = [&](const fs::path &folder, const std::string &mode) {
        return "The folder " + folder.native() + " above Sorrel's data folder (owner " + runner +
               ", mode " + mode + ") can be written by users other than " + runner +
               ": take write access away from group and others (chmod go-w), or set "
               "XDG_DATA_HOME to a folder of " +
               runner + "'s.";
    };
    const struct
    {
        const char *name;
        // Makes the folders above; returns the data folder (missing).
        std::function<fs::path(const fs::path &temp)> plant;
        std::function<std::string(const fs::path &temp)> expected;
        // Set by the last row alone, which gives a folder away and whose expected sentence names
        // root as the runner.
        bool needsRoot = false;
    } cases[] = {
        {"missing folders above",
         [](const fs::path &temp) { return temp / "new" / "share" / "com.quillmere.Sorrel"; },
         [](const fs::path &) { return std::string(); }},
        {"a shared folder with the sticky bit above",
         [](const fs::path &temp) {
             fs::create_directory(temp / "shared");
             // The mode given when a folder is created is cut down by the umask, so the exact bits
             // are set afterwards; 01777 is what /tmp usually has.
             chmod((temp / "shared").c_str(), 01777);
             return temp / "shared" / "com.quillmere.Sorrel";
         },
         [](const fs::path &) { return std::string(); }},
        {"a group-writable folder above",
         [](const fs::path &temp) {
             fs::create_directories(temp / "wide" / "share");
             // Only `wide`, two levels above the data folder, is opened up. A check of the
             // immediate parent `share` would miss it.
             chmod((temp / "wide").c_str(), 0775);
             return temp / "wide" / "share" / "com.quillmere.Sorrel";
         },
         [&](const fs::path &temp) { return writableAbove(temp / "wide", "0775"); }},
        {"a link above that leads below a folder others may write",
         [](const fs::path &temp) {
             fs::create_directories(temp / "open" / "real");
             chmod((temp / "open").c_str(), 0777);
             // The path handed to the lock runs through `link` and never mentions `open`. The
             // writable folder comes to light only when the link is resolved to open/real, and the
             // sentence must name it there.
             fs::create_symlink(temp / "open" / "real", temp / "link");
             return temp / "link" / "share" / "com.quillmere.Sorrel";
         },
         [&](const fs::path &temp) { return writableAbove(temp / "open", "0777"); }},
        {"a folder above another user's",
         [](const fs::path &temp) {
             fs::create_directories(temp / "theirs");
             lchown((temp / "theirs").c_str(), stranger, stranger);
             return temp / "theirs" / "com.quillmere.Sorrel";
         },
         [](const fs::path &temp) {
             // The 0755 is what a newly made folder has under a umask of 022.
             return "The folder " + (temp / "theirs").native() +
                    " above Sorrel's data folder belongs to uid 54321 (mode 0755), not to root, "
                    "who runs Sorrel: start Sorrel as uid 54321, or set XDG_DATA_HOME to a "
                    "folder of root's.";
         },
         true},
    };
    for (const auto &c : cases) {
        if (c.needsRoot && !SorrelTesting::runningAsRoot())
            continue;
        // A new temporary folder for each row keeps one row's loosened modes and links away from
        // the next.
        SorrelTesting::TempFolder temp;
        const fs::path folder = c.plant(temp.path());
        const DataFolderLock lock(folder);
        const std::string expected = c.expected(temp.path());
        EXPECT_EQ(lock.error(), expected) << c.name;
        EXPECT_EQ(lock.held(), expected.empty()) << c.name;
        // Refused before anything is made; made private to its user otherwise.
        EXPECT_EQ(SorrelTesting::permissionBits(folder), expected.empty() ? 0700 : 0) << c.name;
    }
}

} // namespace
