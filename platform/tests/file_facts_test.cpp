#include "platform/FileFacts.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace SorrelPlatform;
using SorrelTesting::TempFolder;
using SorrelTesting::writeFile;

TEST(FileFacts, DescribesEachKindWithoutFollowingLinks)
{
    TempFolder temp;
    writeFile(temp / "file.txt", "twelve bytes");
    std::filesystem::create_directory(temp / "folder");
    std::filesystem::create_symlink("file.txt", temp / "link");
    std::filesystem::create_symlink("missing", temp / "dangling");
    ASSERT_EQ(mkfifo((temp / "pipe").c_str(), 0600), 0);

    struct Case
    {
        const char *name;
        FileKind kind;
        std::optional<FileKind> followed; // nullopt: following the link finds nothing
        std::int64_t size;
    };
    const Case cases[] = {
        {"file.txt", FileKind::regular, FileKind::regular, 12},
        {"folder", FileKind::directory, FileKind::directory, -1},
        {"link", FileKind::symlink, FileKind::regular, 8}, // a link's size is its target's length
        {"dangling", FileKind::symlink, std::nullopt, 7},
        {"pipe", FileKind::other, FileKind::other, 0},
    };
    for (const Case &c : cases) {
        std::optional<FileFacts> facts = fileFacts(temp / c.name);
        ASSERT_TRUE(facts) << c.name;
        EXPECT_EQ(facts->kind, c.kind) << c.name;
        if (c.size >= 0) {
            EXPECT_EQ(facts->logicalSize, c.size) << c.name;
        }
        EXPECT_TRUE(facts->modifiedAt) << c.name;
        EXPECT_GE(facts->linkCount, 1u) << c.name;

        std::optional<FileFacts> followed = fileFactsFollowingLinks(temp / c.name);
        EXPECT_EQ(followed.has_value(), c.followed.has_value()) << c.name;
        if (followed && c.followed) {
            EXPECT_EQ(followed->kind, *c.followed) << c.name;
        }

        // The same facts through a folder descriptor, as the walker reads them.
        int folder = open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::optional<FileFacts> atFacts = fileFactsAt(folder, c.name);
        close(folder);
        ASSERT_TRUE(atFacts) << c.name;
        EXPECT_EQ(atFacts->kind, facts->kind) << c.name;
        EXPECT_EQ(atFacts->inode, facts->inode) << c.name;
    }
    EXPECT_FALSE(fileFacts(temp / "absent"));
    EXPECT_FALSE(fileFacts(""));
}

TEST(FileFacts, ReportsTimesOwnerAndModeAsStatDoes)
{
    TempFolder temp;
    const auto path = temp / "dated";
    writeFile(path, "x");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // 2021-03-04T05:06:07.5Z as modification, a day earlier as access.
    const timespec times[2] = {{1614747967, 0}, {1614834367, 500'000'000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    std::optional<FileFacts> facts = fileFacts(path);
    ASSERT_TRUE(facts);
    using namespace std::chrono;
    EXPECT_EQ(*facts->modifiedAt,
              system_clock::time_point(seconds(1614834367) + milliseconds(500)));
    EXPECT_EQ(*facts->accessedAt, system_clock::time_point(seconds(1614747967)));
    EXPECT_EQ(facts->mode & 07777, 0640u);
    EXPECT_TRUE(S_ISREG(facts->mode));
    EXPECT_EQ(facts->ownerID, geteuid());
    struct stat status;
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_EQ(facts->inode, status.st_ino);
    EXPECT_EQ(facts->device, status.st_dev);
}

TEST(FileFacts, AllocatedSizeOfASparseFileIsBelowItsLogicalSize)
{
    TempFolder temp;
    const auto path = temp / "sparse";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::int64_t logical = 64 * 1024 * 1024;
    ASSERT_EQ(ftruncate(fd, logical), 0);
    ASSERT_EQ(pwrite(fd, "end", 3, logical - 3), 3);
    close(fd);

    std::optional<FileFacts> facts = fileFacts(path);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->logicalSize, logical);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(facts->allocatedSize, static_cast<std::int64_t>(status.st_blocks) * 512);
    EXPECT_LT(facts->allocatedSize, logical);
}

TEST(FileFacts, HiddenNames)
{
    struct Case
    {
        std::string_view name;
        bool hidden;
    };
    const Case cases[] = {{".DS_Store", true}, {".", true},         {"..", true},
                          {"visible", false},  {"a.hidden", false}, {"", false}};
    for (const Case &c : cases)
        EXPECT_EQ(isHiddenName(c.name), c.hidden) << "'" << c.name << "'";
}

TEST(FileFacts, ExtendedAttributesLiveInTheUserNamespace)
{
    TempFolder temp;
    const auto path = temp / "tagged";
    writeFile(path, "x");
    if (!setExtendedAttribute(path, "com.apple.quarantine", "0081;5f1;Safari;")) {
        GTEST_SKIP() << "the temporary file system refuses user extended attributes";
    }
    ASSERT_TRUE(setExtendedAttribute(path, "empty", ""));

    EXPECT_EQ(extendedAttribute(path, "com.apple.quarantine"), "0081;5f1;Safari;");
    EXPECT_EQ(extendedAttribute(path, "empty"), "");
    EXPECT_EQ(extendedAttribute(path, "absent"), std::nullopt);
    EXPECT_EQ(extendedAttribute(temp / "missing", "com.apple.quarantine"), std::nullopt);
    // Stored under the user namespace, so other tools see it there.
    char value[64] = {};
    EXPECT_EQ(lgetxattr(path.c_str(), "user.com.apple.quarantine", value, sizeof value), 16);

    std::vector<std::string> names = extendedAttributeNames(path);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"com.apple.quarantine", "empty"}));
    EXPECT_TRUE(extendedAttributeNames(temp / "missing").empty());

    // A link's own attributes are asked for, not its target's.
    std::filesystem::create_symlink("tagged", temp / "link");
    EXPECT_EQ(extendedAttribute(temp / "link", "com.apple.quarantine"), std::nullopt);
}

TEST(FileFacts, ReadSmallFileReadsOnlySmallRegularFiles)
{
    TempFolder temp;
    writeFile(temp / "small", "hello");
    writeFile(temp / "empty", "");
    writeFile(temp / "exact", std::string(100, 'x'));
    writeFile(temp / "large", std::string(101, 'x'));
    std::filesystem::create_directory(temp / "folder");
    std::filesystem::create_symlink("small", temp / "link");
    ASSERT_EQ(mkfifo((temp / "fifo").c_str(), 0600), 0);

    struct Case
    {
        const char *name;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"small", "hello"},
        {"empty", ""},
        {"exact", std::string(100, 'x')},
        {"large", std::nullopt},
        {"folder", std::nullopt},
        {"link", "hello"},      // links are followed to a regular file
        {"fifo", std::nullopt}, // refused at once: no writer would ever come
        {"missing", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readSmallFile(temp / c.name, 100), c.expected) << c.name;
}

TEST(FileFacts, AvailableBytesOfAnExistingVolume)
{
    TempFolder temp;
    std::optional<std::int64_t> available = availableBytes(temp.path());
    ASSERT_TRUE(available);
    EXPECT_GT(*available, 0);
    EXPECT_FALSE(availableBytes(temp / "missing"));
}
