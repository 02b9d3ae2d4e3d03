#include "platform/FileMove.h"

#include "platform/FileFacts.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <linux/fs.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace SorrelPlatform;
using SorrelTesting::TempFolder;
using SorrelTesting::writeFile;

namespace {

std::string contentsOf(const std::filesystem::path &path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Forces the copy path, as a move to another file system takes it.
std::error_code crossDevice(const EntryAt &, const EntryAt &)
{
    return std::make_error_code(std::errc::cross_device_link);
}

void setTimes(const std::filesystem::path &path, std::int64_t modifiedSeconds)
{
    const timespec times[2] = {{modifiedSeconds - 100, 0}, {modifiedSeconds, 250'000'000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// source/
//   file.txt        0640, dated
//   locked/         0555, dated, holding inner.txt 0444
//   relative-link -> file.txt
//   dangling-link -> nowhere
//   pipe            FIFO 0620
//   (every entry dated)
void makeTree(const std::filesystem::path &root)
{
    writeFile(root / "file.txt", "file contents");
    writeFile(root / "locked" / "inner.txt", "inner");
    std::filesystem::create_symlink("file.txt", root / "relative-link");
    std::filesystem::create_symlink("nowhere", root / "dangling-link");
    ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0620), 0);
    ASSERT_EQ(chmod((root / "file.txt").c_str(), 0640), 0);
    ASSERT_EQ(chmod((root / "locked" / "inner.txt").c_str(), 0444), 0);
    setTimes(root / "file.txt", 1'500'000'000);
    setTimes(root / "locked" / "inner.txt", 1'500'000'100);
    setTimes(root / "relative-link", 1'500'000'200);
    setTimes(root / "dangling-link", 1'500'000'210);
    setTimes(root / "pipe", 1'500'000'220);
    ASSERT_EQ(chmod((root / "locked").c_str(), 0555), 0);
    setTimes(root / "locked", 1'500'000'300);
}

// Every entry below two roots agrees in kind, permissions, modification time and contents.
void expectSameTree(const std::filesystem::path &expected, const std::filesystem::path &actual)
{
    for (const char *relative :
         {"file.txt", "locked", "locked/inner.txt", "relative-link", "dangling-link", "pipe"}) {
        std::optional<FileFacts> want = fileFacts(expected / relative);
        std::optional<FileFacts> got = fileFacts(actual / relative);
        ASSERT_TRUE(want && got) << relative;
        EXPECT_EQ(got->kind, want->kind) << relative;
        EXPECT_EQ(got->mode, want->mode) << relative;
        EXPECT_EQ(got->modifiedAt, want->modifiedAt) << relative;
        if (want->isSymlink()) {
            EXPECT_EQ(std::filesystem::read_symlink(actual / relative),
                      std::filesystem::read_symlink(expected / relative))
                << relative;
        } else if (want->isRegular()) {
            EXPECT_EQ(contentsOf(actual / relative), contentsOf(expected / relative)) << relative;
        }
    }
}

} // namespace

TEST(FileMove, MovesFilesFoldersAndLinks)
{
    struct Case
    {
        const char *name;
        RenameStep rename;
    };
    const Case cases[] = {{"rename", renameWithoutReplacing}, {"copy", crossDevice}};
    for (const Case &c : cases) {
        TempFolder temp;
        writeFile(temp / "file.txt", "moved");
        writeFile(temp / "folder" / "inside.txt", "inside");
        std::filesystem::create_symlink("/nonexistent/target", temp / "link");

        EXPECT_FALSE(moveItem(temp / "file.txt", temp / "out-file.txt", {.rename = c.rename}))
            << c.name;
        EXPECT_FALSE(moveItem(temp / "folder", temp / "out-folder", {.rename = c.rename}))
            << c.name;
        EXPECT_FALSE(moveItem(temp / "link", temp / "out-link", {.rename = c.rename})) << c.name;

        EXPECT_FALSE(fileFacts(temp / "file.txt")) << c.name;
        EXPECT_FALSE(fileFacts(temp / "folder")) << c.name;
        EXPECT_FALSE(fileFacts(temp / "link")) << c.name;
        EXPECT_EQ(contentsOf(temp / "out-file.txt"), "moved") << c.name;
        EXPECT_EQ(contentsOf(temp / "out-folder" / "inside.txt"), "inside") << c.name;
        EXPECT_TRUE(fileFacts(temp / "out-link")->isSymlink()) << c.name;
        EXPECT_EQ(std::filesystem::read_symlink(temp / "out-link"), "/nonexistent/target")
            << c.name;

        EXPECT_EQ(moveItem(temp / "missing", temp / "out-missing", {.rename = c.rename}),
                  std::errc::no_such_file_or_directory)
            << c.name;
    }
}

TEST(FileMove, NeverOverwritesAnExistingDestination)
{
    struct Case
    {
        const char *name;
        RenameStep rename;
        bool sourceIsFolder;
        bool destinationIsFolder;
    };
    const Case cases[] = {
        {"file onto file", renameWithoutReplacing, false, false},
        {"folder onto empty folder", renameWithoutReplacing, true, true},
        {"file onto empty folder", renameWithoutReplacing, false, true},
        {"copied file onto file", crossDevice, false, false},
        {"copied folder onto empty folder", crossDevice, true, true},
    };
    for (const Case &c : cases) {
        TempFolder temp;
        const auto source = temp / "source";
        const auto destination = temp / "destination";
        if (c.sourceIsFolder)
            writeFile(source / "mine.txt", "mine");
        else
            writeFile(source, "mine");
        if (c.destinationIsFolder)
            std::filesystem::create_directory(destination);
        else
            writeFile(destination, "theirs");

        std::error_code error = moveItem(source, destination, {.rename = c.rename});
        EXPECT_EQ(error, std::errc::file_exists) << c.name;
        EXPECT_FALSE(describeError(error).empty()) << c.name;
        EXPECT_TRUE(fileFacts(c.sourceIsFolder ? source / "mine.txt" : source)) << c.name;
        if (c.destinationIsFolder) {
            EXPECT_TRUE(std::filesystem::is_empty(destination)) << c.name;
        } else {
            EXPECT_EQ(contentsOf(destination), "theirs") << c.name;
        }
    }
}

TEST(FileMove, CopyKeepsTimesPermissionsAndLinks)
{
    TempFolder temp;
    makeTree(temp / "source");
    TempFolder reference;
    makeTree(reference / "source");

    EXPECT_FALSE(moveItem(temp / "source", temp / "moved", {.rename = crossDevice}));
    EXPECT_FALSE(fileFacts(temp / "source"));
    expectSameTree(reference / "source", temp / "moved");

    EXPECT_FALSE(copyTree(temp / "moved", temp / "copy"));
    expectSameTree(reference / "source", temp / "copy");
    EXPECT_EQ(copyTree(temp / "moved", temp / "copy"), std::errc::file_exists);
    EXPECT_EQ(copyTree(temp / "missing", temp / "other"), std::errc::no_such_file_or_directory);
}

TEST(FileMove, FailedCopyLeavesNothingAtTheDestination)
{
    TempFolder temp;
    writeFile(temp / "source" / "a.txt", "a");
    writeFile(temp / "source" / "z" / "z.txt", "z");
    // A socket cannot be copied, so the copy fails part way.
    int socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (temp / "source" / "m.sock").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    close(socketFd);

    EXPECT_TRUE(moveItem(temp / "source", temp / "destination", {.rename = crossDevice}));
    EXPECT_FALSE(fileFacts(temp / "destination"));
    EXPECT_EQ(contentsOf(temp / "source" / "a.txt"), "a");
    EXPECT_EQ(contentsOf(temp / "source" / "z" / "z.txt"), "z");
    EXPECT_TRUE(fileFacts(temp / "source" / "m.sock"));
}

TEST(FileMove, CopyIsRefusedWhenTheSourceCouldNotBeRemovedAfterwards)
{
    TempFolder temp;
    writeFile(temp / "locked" / "item" / "data.txt", "data");
    std::filesystem::create_directory(temp / "target");
    ASSERT_EQ(chmod((temp / "locked").c_str(), 0555), 0);
    int outcome = SorrelTesting::runWithoutPrivileges(temp.path(), [&] {
        std::error_code error =
            moveItem(temp / "locked" / "item", temp / "target" / "item", {.rename = crossDevice});
        bool untouched = contentsOf(temp / "locked" / "item" / "data.txt") == "data";
        return error == std::errc::permission_denied && untouched &&
                       !fileFacts(temp / "target" / "item")
                   ? 0
                   : 1;
    });
    EXPECT_EQ(outcome, 0);
}

TEST(FileMove, MovesAcrossRealFileSystems)
{
    TempFolder temp;
    const std::filesystem::path other = "/dev/shm";
    std::optional<FileFacts> otherFacts = fileFacts(other);
    if (!otherFacts || !otherFacts->isDirectory() ||
        otherFacts->device == fileFacts(temp.path())->device || access(other.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no second writable file system at " << other;
    const auto destination = other / temp.path().filename();
    makeTree(temp / "source");
    TempFolder reference;
    makeTree(reference / "source");

    std::error_code error = moveItem(temp / "source", destination);
    EXPECT_FALSE(error) << error.message();
    EXPECT_FALSE(fileFacts(temp / "source"));
    expectSameTree(reference / "source", destination);
    EXPECT_FALSE(removeTree(destination));
}

TEST(FileMove, RemoveTreeErasesATreeItsOwnerCannotWrite)
{
    TempFolder temp;
    writeFile(temp / "tree" / "file.txt", "f");
    writeFile(temp / "tree" / "sealed" / "inner.txt", "i");
    std::filesystem::create_directory(temp / "tree" / "closed");
    writeFile(temp / "tree" / "closed" / "hidden.txt", "h");
    ASSERT_EQ(chmod((temp / "tree" / "file.txt").c_str(), 0400), 0);
    ASSERT_EQ(chmod((temp / "tree" / "sealed" / "inner.txt").c_str(), 0400), 0);
    ASSERT_EQ(chmod((temp / "tree" / "sealed").c_str(), 0500), 0);
    ASSERT_EQ(chmod((temp / "tree" / "closed").c_str(), 0), 0);
    ASSERT_EQ(chmod((temp / "tree").c_str(), 0500), 0);

    int outcome = SorrelTesting::runWithoutPrivileges(temp.path(), [&] {
        std::error_code error = removeTree(temp / "tree");
        return !error && !fileFacts(temp / "tree") ? 0 : 1;
    });
    EXPECT_EQ(outcome, 0);
}

TEST(FileMove, RemoveTreeErasesReadOnlyAndDeepTreesButNotLinkTargets)
{
    TempFolder temp;
    makeTree(temp / "tree");
    writeFile(temp / "outside" / "keep.txt", "keep");
    std::filesystem::create_directory_symlink(temp / "outside", temp / "tree" / "outside-link");
    ASSERT_EQ(chmod((temp / "tree").c_str(), 0500), 0);

    // Deeper than the path length limit.
    std::filesystem::create_directory(temp / "deep");
    int fd = open((temp / "deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < 1500; ++level) {
        ASSERT_EQ(mkdirat(fd, "level", 0500), 0);
        int next = openat(fd, "level", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(next, 0);
        close(fd);
        fd = next;
    }
    close(fd);

    for (const char *name : {"tree", "deep"}) {
        EXPECT_FALSE(removeTree(temp / name)) << name;
        EXPECT_FALSE(fileFacts(temp / name)) << name;
    }
    EXPECT_EQ(contentsOf(temp / "outside" / "keep.txt"), "keep");

    writeFile(temp / "single", "x");
    EXPECT_FALSE(removeTree(temp / "single"));
    EXPECT_FALSE(fileFacts(temp / "single"));
    EXPECT_EQ(removeTree(temp / "missing"), std::errc::no_such_file_or_directory);
}

namespace {

// The copy step of a move on which something else changes the source right after the copy
// listed it.
MoveSteps changedDuringCopy(RenameStep rename, std::function<void()> change)
{
    return {.rename = std::move(rename),
            .copy = [change = std::move(change)](const EntryAt &source, const EntryAt &destination,
                                                 CopyRecord &copied) {
                const std::error_code error = copyTree(source, destination, copied);
                change();
                return error;
            }};
}

const std::pair<std::string, std::string> smallTreeFiles[] = {
    {"a.txt", "a"}, {"sub/b.txt", "b"}, {"sub/deeper/c.txt", "c"}};

void makeSmallTree(const std::filesystem::path &root)
{
    for (const auto &[name, contents] : smallTreeFiles)
        writeFile(root / name, contents);
}

} // namespace

TEST(FileMove, ACrossDeviceMoveNeverRemovesWhatItDidNotCopy)
{
    // A file created during the copy was deleted with the source it had not been copied from.
    struct Change
    {
        const char *name;
        const char *changed; // relative to the source
        void (*make)(const std::filesystem::path &source);
    };
    const Change changes[] = {
        {"a file appears in the folder", "new.txt",
         [](const std::filesystem::path &source) { writeFile(source / "new.txt", "new"); }},
        {"a file appears in a subfolder", "sub/deeper/new.txt",
         [](const std::filesystem::path &source) {
             writeFile(source / "sub" / "deeper" / "new.txt", "new");
         }},
        {"a file is replaced by another", "sub/b.txt",
         [](const std::filesystem::path &source) {
             std::filesystem::remove(source / "sub" / "b.txt");
             writeFile(source / "sub" / "b.txt", "new");
         }},
    };
    TempFolder temp;
    std::filesystem::create_directory(temp / "other");
    SorrelTesting::ScratchFileSystem scratch(temp / "other");
    struct Target
    {
        const char *name;
        std::filesystem::path folder;
        RenameStep rename;
    };
    std::vector<Target> targets = {{"forced copy", temp / "same", crossDevice}};
    if (scratch.available())
        targets.push_back({"another file system", temp / "other", renameWithoutReplacing});
    std::filesystem::create_directory(temp / "same");
    for (const Target &target : targets) {
        for (const Change &change : changes) {
            const std::string label = std::string(target.name) + ", " + change.name;
            const auto source = temp / "source";
            makeSmallTree(source);
            const auto destination = target.folder / "moved";
            const std::error_code error =
                moveItem(source, destination,
                         changedDuringCopy(target.rename, [&] { change.make(source); }));
            EXPECT_TRUE(error) << label;
            EXPECT_FALSE(fileFacts(destination)) << label;
            EXPECT_EQ(contentsOf(source / change.changed), "new") << label;
            for (const auto &[kept, contents] : smallTreeFiles) {
                if (kept != change.changed) {
                    EXPECT_EQ(contentsOf(source / kept), contents) << label << ": " << kept;
                }
            }
            ASSERT_FALSE(removeTree(source)) << label;
        }
    }
    if (!scratch.available())
        GTEST_SKIP() << "checked with a forced copy only: " << scratch.whyNot();
}

TEST(FileMove, ASourceThatCannotBeRemovedWholeIsPutBackFromTheCopy)
{
    // A folder that could not be emptied left part of the item only in the copy.
    TempFolder temp;
    makeTree(temp / "source");
    makeSmallTree(temp / "source" / "z");
    // An immutable file refuses removal even to root, after everything before it in name
    // order has gone.
    const auto last = temp / "source" / "z" / "sub" / "deeper" / "c.txt";
    UniqueFd fd(open(last.c_str(), O_RDONLY | O_CLOEXEC));
    int flags = 0;
    if (ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
        GTEST_SKIP() << "no file flags here: " << std::strerror(errno);
    flags |= FS_IMMUTABLE_FL;
    if (ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) != 0)
        GTEST_SKIP() << "cannot make a file immutable here: " << std::strerror(errno);
    TempFolder reference;
    makeTree(reference / "source");

    const std::error_code error =
        moveItem(temp / "source", temp / "moved", {.rename = crossDevice});
    EXPECT_EQ(error, std::errc::operation_not_permitted);
    EXPECT_FALSE(fileFacts(temp / "moved"));
    expectSameTree(reference / "source", temp / "source");
    for (const auto &[name, contents] : smallTreeFiles)
        EXPECT_EQ(contentsOf(temp / "source" / "z" / name), contents) << name;

    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd.get(), FS_IOC_SETFLAGS, &flags);
}

TEST(FileMove, RemoveTreeActsInTheFolderItWasGivenEvenWhenItsPathIsSwapped)
{
    // A folder swapped for a link during a removal made it erase where the link led.
    TempFolder temp;
    writeFile(temp / "box" / "item" / "inner.txt", "item");
    writeFile(temp / "elsewhere" / "item" / "inner.txt", "keep");
    OpenedEntry opened;
    ASSERT_FALSE(openEntry(temp / "box" / "item", opened));
    std::filesystem::rename(temp / "box", temp / "box-moved");
    std::filesystem::create_directory_symlink(temp / "elsewhere", temp / "box");

    EXPECT_FALSE(removeTree(opened.entry));
    EXPECT_FALSE(fileFacts(temp / "box-moved" / "item"));
    EXPECT_EQ(contentsOf(temp / "elsewhere" / "item" / "inner.txt"), "keep");
}

TEST(FileMove, PutBackFromCopyRestoresOnlyWhatIsMissing)
{
    // What a removal that was ended part-way left at the source: each case removes some of it.
    const struct
    {
        const char *name;
        std::vector<const char *> removed; // bottom-up, as the removal goes
    } cases[] = {
        {"nothing removed", {}},
        {"one file", {"a.txt"}},
        {"a whole subfolder", {"sub/deeper/c.txt", "sub/deeper"}},
        {"everything", {"a.txt", "sub/b.txt", "sub/deeper/c.txt", "sub/deeper", "sub", ""}},
    };
    for (const auto &c : cases) {
        TempFolder temp;
        makeSmallTree(temp / "copy");
        makeSmallTree(temp / "source");
        // A file only the source holds stays as it is.
        writeFile(temp / "source" / "sub" / "own.txt", "own");
        for (const char *relative : c.removed) {
            if (std::string_view(relative) == "sub")
                std::filesystem::remove(temp / "source" / "sub" / "own.txt");
            std::filesystem::remove(temp / "source" / relative);
        }
        OpenedEntry copy;
        OpenedEntry source;
        ASSERT_FALSE(openEntry(temp / "copy", copy));
        ASSERT_FALSE(openEntry(temp / "source", source));
        int changes = 0;
        EXPECT_FALSE(putBackFromCopy(copy.entry, source.entry, [&changes] { ++changes; }))
            << c.name;
        for (const auto &[name, contents] : smallTreeFiles)
            EXPECT_EQ(contentsOf(temp / "source" / name), contents) << c.name << ": " << name;
        for (const auto &[name, contents] : smallTreeFiles)
            EXPECT_EQ(contentsOf(temp / "copy" / name), contents) << c.name << ": " << name;
        // Each entry made again is announced; nothing else is touched.
        EXPECT_EQ(changes, static_cast<int>(c.removed.size())) << c.name;
    }
}

TEST(FileMove, AMoveAcrossFileSystemsAnnouncesEachChangeAndPhase)
{
    const struct
    {
        const char *name;
        bool sourceStays; // a file of the source refuses to go
        std::vector<MovePhase> phases;
    } cases[] = {
        {"moved", false, {MovePhase::copying, MovePhase::copied, MovePhase::removingSource}},
        {"put back",
         true,
         {MovePhase::copying, MovePhase::copied, MovePhase::removingSource,
          MovePhase::puttingBack}},
    };
    for (const auto &c : cases) {
        TempFolder temp;
        makeSmallTree(temp / "source");
        std::vector<MovePhase> phases;
        int changes = 0;
        const std::error_code error = moveItem(
            temp / "source", temp / "moved",
            {.rename = crossDevice,
             .copy = {},
             .beforeChange =
                 [&] {
                     ++changes;
                     // The second removal of the source (after a.txt): a file appears, so the
                     // folder cannot be removed whole.
                     if (c.sourceStays && phases.size() == 3 && changes == 9)
                         writeFile(temp / "source" / "sub" / "deeper" / "late.txt", "late");
                 },
             .enterPhase = [&](MovePhase phase) { phases.push_back(phase); }});
        EXPECT_EQ(bool(error), c.sourceStays) << c.name << ": " << error.message();
        EXPECT_EQ(phases, c.phases) << c.name;
        const auto whole = c.sourceStays ? temp / "source" : temp / "moved";
        for (const auto &[name, contents] : smallTreeFiles)
            EXPECT_EQ(contentsOf(whole / name), contents) << c.name << ": " << name;
        EXPECT_FALSE(fileFacts(c.sourceStays ? temp / "moved" : temp / "source")) << c.name;
    }
}

TEST(FileMove, ACopyIsOnTheDiskBeforeItsSourceGoes)
{
    // A move between file systems removed its source while the copy had never been flushed: a
    // power cut then left an empty file where the user's file was.
    enum class Item { file, folder, manyFiles };
    const struct
    {
        const char *name;
        Item item;
        bool apart;        // moved between file systems (a copy), else renamed
        bool checkRefuses; // the copy check ends the move
        std::vector<std::string> log;
    } cases[] = {
        {"a file renamed", Item::file, false, false, {"flush folder moved", "flush folder box"}},
        {"a file copied",
         Item::file,
         true,
         false,
         {"copying", "flush file moved/item (source whole)", "flush folder moved (source whole)",
          "copied", "removingSource", "remove source", "flush folder box"}},
        {"a small folder copied",
         Item::folder,
         true,
         false,
         {"copying", "flush file moved/item/a.txt (source whole)",
          "flush file moved/item/sub/b.txt (source whole)",
          "flush file moved/item/sub/deeper/c.txt (source whole)",
          "flush folder moved/item/sub/deeper (source whole)",
          "flush folder moved/item/sub (source whole)", "flush folder moved/item (source whole)",
          "flush folder moved (source whole)", "copied", "removingSource", "remove source",
          "flush folder box"}},
        {"a folder of many files copied",
         Item::manyFiles,
         true,
         false,
         {"copying", "flush file system moved (source whole)", "copied", "removingSource",
          "remove source", "flush folder box"}},
        {"a copy the check refuses", Item::file, true, true, {"copying", "check"}},
    };
    for (const auto &c : cases) {
        TempFolder temp;
        const auto source = temp / "box" / "item";
        if (c.item == Item::file)
            writeFile(source, "item");
        else
            makeSmallTree(source);
        for (std::size_t i = 0; c.item == Item::manyFiles && i < flushEachEntryLimit; ++i)
            writeFile(source / ("many-" + std::to_string(i)), "many");
        std::filesystem::create_directory(temp / "moved");
        const auto destination = temp / "moved" / "item";
        std::vector<std::string> log;
        bool removing = false;
        // Names each flushed descriptor by where it is, and says whether the source is whole.
        const auto flush = [&](int fd, FlushKind kind) {
            std::string entry = kind == FlushKind::file     ? "flush file "
                                : kind == FlushKind::folder ? "flush folder "
                                                            : "flush file system ";
            entry += descriptorPath(fd).lexically_relative(temp.path()).native();
            if (!removing && c.apart && fileFacts(source))
                entry += " (source whole)";
            log.push_back(entry);
            return flushToDisk(fd, kind);
        };
        const std::error_code error = moveItem(
            source, destination,
            {.rename = c.apart ? RenameStep(crossDevice) : RenameStep(renameWithoutReplacing),
             .copy = {},
             .beforeChange =
                 [&] {
                     if (removing && log.back() != "remove source")
                         log.push_back("remove source");
                 },
             .enterPhase =
                 [&](MovePhase phase) {
                     removing = phase == MovePhase::removingSource;
                     log.push_back(phase == MovePhase::copying          ? "copying"
                                   : phase == MovePhase::copied         ? "copied"
                                   : phase == MovePhase::removingSource ? "removingSource"
                                                                        : "puttingBack");
                 },
             .flush = flush,
             .checkCopy = c.checkRefuses ? CopyCheck([&](const EntryAt &, const EntryAt &) {
                 log.push_back("check");
                 return std::make_error_code(std::errc::io_error);
             })
                                         : CopyCheck{}});
        EXPECT_EQ(log, c.log) << c.name;
        EXPECT_EQ(bool(error), c.checkRefuses) << c.name << ": " << error.message();
        // Whole in exactly one place.
        const auto whole = c.checkRefuses ? source : destination;
        if (c.item == Item::file) {
            EXPECT_EQ(contentsOf(whole), "item") << c.name;
        } else {
            for (const auto &[name, contents] : smallTreeFiles)
                EXPECT_EQ(contentsOf(whole / name), contents) << c.name << ": " << name;
        }
        EXPECT_FALSE(fileFacts(c.checkRefuses ? destination : source)) << c.name;
    }
}

TEST(FileMove, ACopyIntoAFolderItsOwnerMayNotReadIsFlushedWithItsFileSystem)
{
    // A folder of mode 0300 (a drop box) cannot be opened to be flushed: the move failed after
    // its copy, although the whole file system can be flushed instead.
    TempFolder temp;
    writeFile(temp / "source" / "item.txt", "item");
    std::filesystem::create_directory(temp / "dropbox");
    const int outcome = SorrelTesting::runWithoutPrivileges(temp.path(), [&] {
        if (chmod((temp / "dropbox").c_str(), 0300) != 0)
            return 2;
        std::vector<FlushKind> kinds;
        const std::error_code error =
            moveItem(temp / "source" / "item.txt", temp / "dropbox" / "item.txt",
                     {.rename = crossDevice,
                      .copy = {},
                      .beforeChange = {},
                      .enterPhase = {},
                      .flush =
                          [&](int fd, FlushKind kind) {
                              kinds.push_back(kind);
                              return flushToDisk(fd, kind);
                          },
                      .checkCopy = {}});
        const bool moved = !error && !fileFacts(temp / "source" / "item.txt") &&
                           fileFacts(temp / "dropbox" / "item.txt");
        chmod((temp / "dropbox").c_str(), 0700);
        return moved && kinds == std::vector<FlushKind>{FlushKind::file, FlushKind::fileSystem,
                                                        FlushKind::folder}
                   ? 0
                   : 1;
    });
    EXPECT_EQ(outcome, 0);
}

TEST(FileMove, ADeepChainIsCopiedAndRemovedWithoutRecursion)
{
    // The copy went down a level per call and held two descriptors per level: a chain deeper
    // than the descriptor limit failed, and its records took memory in the square of the depth.
    constexpr int depth = 3000;
    TempFolder temp;
    std::filesystem::create_directory(temp / "chain");
    {
        UniqueFd folder(open((temp / "chain").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int level = 0; level < depth; ++level) {
            UniqueFd file(openat(folder.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            ASSERT_TRUE(file && mkdirat(folder.get(), "d", 0755) == 0);
            folder.reset(openat(folder.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            ASSERT_TRUE(folder);
        }
    }
    const int openBefore =
        static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
    int mostOpen = 0;
    const auto countOpen = [&] {
        mostOpen =
            std::max(mostOpen, static_cast<int>(std::distance(
                                   std::filesystem::directory_iterator("/proc/self/fd"), {})));
    };
    // Counting open descriptors at every change costs a listing each; every 50th will do.
    int changes = 0;
    EXPECT_FALSE(moveItem(temp / "chain", temp / "moved",
                          {.rename = crossDevice,
                           .copy = {},
                           .beforeChange =
                               [&] {
                                   if (++changes % 50 == 0)
                                       countOpen();
                               },
                           .enterPhase = {}}));
    // The rename, the copy of the chain and its folder, the removal of both.
    EXPECT_EQ(changes, 1 + (1 + 2 * depth) + (2 * depth + 1));
    EXPECT_LT(mostOpen - openBefore, 10);
    EXPECT_FALSE(fileFacts(temp / "chain"));
    // Gone through by descriptor: the deeper levels are beyond what a path can name.
    UniqueFd level(open((temp / "moved").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < depth; ++i) {
        struct stat status;
        ASSERT_EQ(fstatat(level.get(), "f", &status, AT_SYMLINK_NOFOLLOW), 0) << i;
        level.reset(openat(level.get(), "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        ASSERT_TRUE(level) << i;
    }
    struct stat status;
    EXPECT_NE(fstatat(level.get(), "d", &status, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(FileMove, MakesMissingFoldersOneAtATimeAndJudgesWhereTheyReallyAre)
{
    TempFolder temp;
    std::filesystem::create_directories(temp / "home" / "kept");
    std::filesystem::create_directories(temp / "mail");
    std::filesystem::create_directory_symlink(temp / "home" / "kept", temp / "home" / "linked");
    const std::filesystem::path mail = temp / "mail";
    const auto outsideMail = [&](const std::filesystem::path &place) {
        const std::string text = place.native();
        return !text.starts_with(mail.native() + "/") && text != mail.native();
    };
    struct Case
    {
        const char *name;
        std::filesystem::path path;
        std::error_code error;
        std::filesystem::path madeAt; // where the entry's folder really is on success
    };
    const Case cases[] = {
        {"missing folders made",
         temp / "home" / "a" / "b" / "x.txt",
         {},
         temp / "home" / "a" / "b"},
        {"an existing folder", temp / "home" / "kept" / "x.txt", {}, temp / "home" / "kept"},
        {"a link the user keeps, followed once",
         temp / "home" / "linked" / "c" / "x.txt",
         {},
         temp / "home" / "kept" / "c"},
        {"a link into the refused place",
         temp / "home" / "to-mail" / "d" / "x.txt",
         std::make_error_code(std::errc::operation_not_permitted),
         {}},
        {"a dangling link where a folder is missing",
         temp / "home" / "dangling" / "e" / "x.txt",
         std::make_error_code(std::errc::not_a_directory),
         {}},
        {"climbing with '..'",
         temp / "home" / "f" / ".." / "x.txt",
         std::make_error_code(std::errc::invalid_argument),
         {}},
        {"no final name", "/", std::make_error_code(std::errc::invalid_argument), {}},
    };
    std::filesystem::create_directory_symlink(mail, temp / "home" / "to-mail");
    std::filesystem::create_directory_symlink(mail / "new", temp / "home" / "dangling");
    for (const Case &c : cases) {
        OpenedEntry opened;
        EXPECT_EQ(openEntryMakingFolders(c.path, outsideMail, opened), c.error) << c.name;
        if (!c.error) {
            EXPECT_EQ(descriptorPath(opened.folder.get()), c.madeAt) << c.name;
            EXPECT_EQ(opened.entry.name, "x.txt") << c.name;
            EXPECT_EQ(opened.entry.path, c.path) << c.name;
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(mail)) << "nothing made in the refused place";
    EXPECT_FALSE(std::filesystem::exists(temp / "home" / "f"));
}

TEST(FileMove, AFolderSwappedWhileFoldersAreMadeIsNeverFollowed)
{
    // Asked before anything is made, the check is the exact step at which the path changes.
    TempFolder temp;
    std::filesystem::create_directories(temp / "home" / "base");
    std::filesystem::create_directories(temp / "mail");
    const std::filesystem::path mail = temp / "mail";
    struct Case
    {
        const char *name;
        std::function<void()> swap;
        std::error_code error;
        std::filesystem::path madeAt;
    };
    const Case cases[] = {
        {"the folder still to be made is a link by then",
         [&] { std::filesystem::create_directory_symlink(mail, temp / "home" / "base" / "new"); },
         std::make_error_code(std::errc::not_a_directory),
         {}},
        {"the opened folder is swapped for a link",
         [&] {
             std::filesystem::rename(temp / "home" / "base", temp / "home" / "base-real");
             std::filesystem::create_directory_symlink(mail, temp / "home" / "base");
         },
         {},
         temp / "home" / "base-real" / "new" / "deeper"},
    };
    for (const Case &c : cases) {
        std::vector<std::filesystem::path> asked;
        OpenedEntry opened;
        const std::error_code error = openEntryMakingFolders(
            temp / "home" / "base" / "new" / "deeper" / "x.txt",
            [&](const std::filesystem::path &place) {
                asked.push_back(place);
                if (asked.size() == 1)
                    c.swap();
                return true;
            },
            opened);
        EXPECT_EQ(error, c.error) << c.name;
        ASSERT_FALSE(asked.empty()) << c.name;
        EXPECT_EQ(asked.front(), temp / "home" / "base" / "new" / "deeper" / "x.txt") << c.name;
        if (!c.error) {
            EXPECT_EQ(descriptorPath(opened.folder.get()), c.madeAt) << c.name;
            EXPECT_EQ(asked.back(), c.madeAt / "x.txt") << c.name << ": asked again once made";
        }
        EXPECT_TRUE(std::filesystem::is_empty(mail)) << c.name;
        std::filesystem::remove_all(temp / "home");
        std::filesystem::create_directories(temp / "home" / "base");
    }
}
