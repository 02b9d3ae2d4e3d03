#include "platform/Zip.h"

#include "platform/FileFacts.h"
#include "platform/FileMove.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <zip.h>

namespace SorrelPlatform {
namespace {

namespace fs = std::filesystem;
using SorrelTesting::TempFolder;
using SorrelTesting::writeFile;

std::string readAll(const fs::path &path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

void setModified(const fs::path &path, time_t seconds, long nanoseconds)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Everything below a folder that a round trip must keep: kind, permissions, modification
// time, content or link target.
std::map<std::string, std::string> describeTree(const fs::path &root)
{
    std::map<std::string, std::string> tree;
    const auto describe = [&](const fs::path &path) {
        struct stat status;
        lstat(path.c_str(), &status);
        std::ostringstream text;
        text << std::oct << (status.st_mode & (S_IFMT | 07777)) << std::dec << ' '
             << status.st_mtim.tv_sec << '.' << status.st_mtim.tv_nsec / 100 << ' ';
        if (S_ISLNK(status.st_mode))
            text << "-> " << fs::read_symlink(path).string();
        else if (S_ISREG(status.st_mode))
            text << readAll(path);
        tree[path.lexically_relative(root.parent_path()).string()] = text.str();
    };
    describe(root);
    if (fs::is_directory(fs::symlink_status(root))) {
        for (const auto &entry : fs::recursive_directory_iterator(root))
            describe(entry.path());
    }
    return tree;
}

// A zip with entries as given (name, content, optional Unix mode), written directly with
// libzip, for archives that Sorrel itself would never make.
void writeRawZip(const fs::path &zipPath,
                 const std::vector<std::tuple<std::string, std::string, mode_t>> &entries)
{
    int error = 0;
    zip_t *archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto &[name, content, mode] : entries) {
        void *copy = std::malloc(content.size() + 1);
        std::memcpy(copy, content.data(), content.size());
        zip_source_t *source = zip_source_buffer(archive, copy, content.size(), 1);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW);
        ASSERT_GE(index, 0) << name << ": " << zip_strerror(archive);
        if (mode != 0)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(mode) << 16);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

std::vector<std::string> entryNames(const fs::path &zipPath)
{
    std::vector<std::string> names;
    zip_t *archive = zip_open(zipPath.c_str(), ZIP_RDONLY, nullptr);
    if (archive == nullptr)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names.emplace_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW));
    zip_discard(archive);
    return names;
}

std::vector<std::string> folderNames(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> createArguments(const fs::path &source, const fs::path &zip)
{
    return {"-c", "-k", "--sequesterRsrc", "--keepParent", source.string(), zip.string()};
}

std::vector<std::string> extractArguments(const fs::path &zip, const fs::path &folder)
{
    return {"-x", "-k", zip.string(), folder.string()};
}

TEST(ZipToolTest, RoundTripKeepsFilesFoldersLinksPermissionsAndTimes)
{
    TempFolder temp;
    const fs::path project = temp / "source" / "Projekt Ä";
    writeFile(project / "read me.txt", "hello");
    writeFile(project / ".hidden", "secret");
    writeFile(project / "src" / "main.cpp", std::string(200000, 'x'));
    writeFile(project / "empty", "");
    fs::create_directories(project / "nothing here");
    fs::create_symlink("src/main.cpp", project / "link to main");
    fs::create_symlink("/etc", project / "outside");
    fs::permissions(project / "src" / "main.cpp", fs::perms(0750));
    fs::permissions(project / "read me.txt", fs::perms(0600));
    setModified(project / "read me.txt", 1'600'000'000, 123'456'700);
    setModified(project / "link to main", 1'500'000'000, 0);
    setModified(project / "src", 1'400'000'000, 0);
    setModified(project, 1'300'000'000, 500'000'000);
    writeFile(temp / "source" / "single.pdf", "%PDF");
    setModified(temp / "source" / "single.pdf", 1'234'567'890, 0);

    const struct
    {
        const char *name;
        fs::path item;
        std::vector<std::string> expectedEntries;
    } cases[] = {
        {"folder",
         project,
         {"Projekt Ä/", "Projekt Ä/.hidden", "Projekt Ä/empty", "Projekt Ä/link to main",
          "Projekt Ä/nothing here/", "Projekt Ä/outside", "Projekt Ä/read me.txt", "Projekt Ä/src/",
          "Projekt Ä/src/main.cpp"}},
        {"file", temp / "source" / "single.pdf", {"single.pdf"}},
        {"link", project / "outside", {"outside"}},
    };
    for (const auto &c : cases) {
        const fs::path zip = temp / (std::string(c.name) + ".zip");
        const auto created = runZipTool(createArguments(c.item, zip));
        ASSERT_EQ(created.status, 0) << c.name << ": " << created.output;
        EXPECT_TRUE(created.started) << c.name;
        EXPECT_EQ(entryNames(zip), c.expectedEntries) << c.name;

        const fs::path target = temp / (std::string(c.name) + "-restored");
        fs::create_directories(target);
        const auto extracted = runZipTool(extractArguments(zip, target));
        ASSERT_EQ(extracted.status, 0) << c.name << ": " << extracted.output;
        const auto restored = target / c.item.filename();
        EXPECT_EQ(describeTree(restored), describeTree(c.item)) << c.name;
    }
}

TEST(ZipToolTest, ExtendedAttributesTravelWithTheItem)
{
    TempFolder temp;
    writeFile(temp / "shot.png", "png");
    if (setxattr((temp / "shot.png").c_str(), "user.com.apple.metadata:kMDItemIsScreenCapture",
                 "\x01", 1, 0) != 0)
        GTEST_SKIP() << "no user extended attributes on this file system";
    ASSERT_EQ(createZipArchive(temp / "shot.png", temp / "a.zip").status, 0);
    fs::create_directories(temp / "out");
    ASSERT_EQ(extractZipArchive(temp / "a.zip", temp / "out").status, 0);
    EXPECT_EQ(
        extendedAttribute(temp / "out" / "shot.png", "com.apple.metadata:kMDItemIsScreenCapture"),
        "\x01");
}

TEST(ZipToolTest, AnythingUnreadableFailsTheArchiveAndLeavesNoZip)
{
    TempFolder temp;
    writeFile(temp / "docs" / "a.txt", "a");
    writeFile(temp / "docs" / "deep" / "b.txt", "b");
    mkfifo((temp / "pipe").c_str(), 0600);

    const auto refusing = [](const std::string &name) {
        return ZipOptions{.openContent = [name](const fs::path &path) {
            if (path.filename() == name) {
                errno = EACCES;
                return -1;
            }
            return openZipContent(path);
        }};
    };
    const struct
    {
        const char *name;
        fs::path item;
        ZipOptions options;
        std::string expectedInOutput;
    } cases[] = {
        {"unreadable file deep inside", temp / "docs", refusing("b.txt"), "b.txt"},
        {"unreadable single file", temp / "docs" / "a.txt", refusing("a.txt"), "a.txt"},
        {"special file", temp / "pipe", {}, "pipe"},
        {"missing item", temp / "gone", {}, "gone"},
    };
    for (const auto &c : cases) {
        const fs::path zip = temp / "out" / "x.zip";
        fs::create_directories(zip.parent_path());
        const auto result = createZipArchive(c.item, zip, c.options);
        EXPECT_NE(result.status, 0) << c.name;
        EXPECT_NE(result.output.find(c.expectedInOutput), std::string::npos)
            << c.name << ": " << result.output;
        EXPECT_TRUE(folderNames(zip.parent_path()).empty()) << c.name;
    }
}

TEST(ZipToolTest, HostileArchivesAreRefusedBeforeAnythingIsWritten)
{
    TempFolder temp;
    const fs::path target = temp / "target";
    fs::create_directories(target);
    writeFile(target / "sibling.txt", "keep me");
    fs::create_directories(temp / "elsewhere");
    fs::create_symlink(temp / "elsewhere", target / "existing link");

    using Entries = std::vector<std::tuple<std::string, std::string, mode_t>>;
    const struct
    {
        const char *name;
        Entries entries;
    } cases[] = {
        {"parent component", {{"item/ok.txt", "ok", 0}, {"item/../../evil.txt", "x", 0}}},
        {"leading parent", {{"../evil.txt", "x", 0}}},
        {"absolute", {{"item/ok.txt", "ok", 0}, {(temp / "abs.txt").string(), "x", 0}}},
        {"dot component", {{"item/./x.txt", "x", 0}}},
        {"through an archived link",
         {{"item/lnk", (temp / "elsewhere").string(), S_IFLNK | 0777}, {"item/lnk/x.txt", "x", 0}}},
        {"through an existing link", {{"existing link/x.txt", "x", 0}}},
        {"onto an existing file", {{"item/ok.txt", "ok", 0}, {"sibling.txt", "replaced", 0}}},
    };
    for (const auto &c : cases) {
        const fs::path zip = temp / "hostile.zip";
        writeRawZip(zip, c.entries);
        const auto result = extractZipArchive(zip, target);
        EXPECT_NE(result.status, 0) << c.name;
        EXPECT_FALSE(result.output.empty()) << c.name;
        EXPECT_EQ(folderNames(target), (std::vector<std::string>{"existing link", "sibling.txt"}))
            << c.name;
        EXPECT_EQ(readAll(target / "sibling.txt"), "keep me") << c.name;
        EXPECT_TRUE(folderNames(temp / "elsewhere").empty()) << c.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "evil.txt"))) << c.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "abs.txt"))) << c.name;
    }
}

TEST(ZipToolTest, BadCommandLinesAndDamagedArchivesFailWithText)
{
    TempFolder temp;
    writeFile(temp / "random.zip", "this is not a zip file at all, just some bytes");
    writeFile(temp / "a.txt", "a");
    ASSERT_EQ(createZipArchive(temp / "a.txt", temp / "taken.zip").status, 0);
    fs::create_directories(temp / "out");

    const struct
    {
        const char *name;
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {"not a zip", extractArguments(temp / "random.zip", temp / "out"), 1},
        {"missing zip", extractArguments(temp / "none.zip", temp / "out"), 1},
        {"missing target folder", extractArguments(temp / "taken.zip", temp / "no-folder"), 1},
        {"zip path taken", createArguments(temp / "a.txt", temp / "taken.zip"), 1},
        {"unknown options", {"-c", "-k", (temp / "a.txt").string(), (temp / "b.zip").string()}, 2},
        {"no arguments", {}, 2},
    };
    for (const auto &c : cases) {
        const auto result = runZipTool(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_FALSE(result.output.empty()) << c.name;
    }
    EXPECT_TRUE(folderNames(temp / "out").empty());
    EXPECT_FALSE(fs::exists(temp / "b.zip"));
}

TEST(ZipToolTest, AnArchiveLargerThanTheFreeSpaceIsRefusedBeforeAnythingIsWritten)
{
    // A zero bomb wrote until the disk was full.
    TempFolder temp;
    const fs::path zip = temp / "bomb.zip";
    writeRawZip(zip, {{"item/", "", 0}, {"item/zeros.bin", std::string(2 << 20, '\0'), 0}});
    ASSERT_LT(fs::file_size(zip), 64u * 1024);
    const fs::path target = temp / "target";
    fs::create_directories(target);

    struct Case
    {
        const char *name;
        std::optional<std::uint64_t> free;
        bool extracted;
    };
    const Case cases[] = {
        {"too little room", 1 << 20, false},
        {"room enough", 3 << 20, true},
        {"room unknown", std::nullopt, true},
    };
    for (const Case &c : cases) {
        const ZipOptions options{.openContent = openZipContent,
                                 .freeSpace = [&](int) { return c.free; }};
        const auto result = extractZipArchive(zip, target, options);
        EXPECT_EQ(result.status == 0, c.extracted) << c.name << ": " << result.output;
        EXPECT_EQ(folderNames(target).size(), c.extracted ? 1u : 0u) << c.name;
        if (!c.extracted) {
            EXPECT_NE(result.output.find("are free"), std::string::npos) << result.output;
        }
        fs::remove_all(target / "item");
    }

    // The same on a real file system too small to hold it.
    const fs::path small = temp / "small";
    fs::create_directories(small);
    SorrelTesting::ScratchFileSystem scratch(small, 1);
    if (!scratch.available())
        GTEST_SKIP() << scratch.whyNot();
    const auto result = extractZipArchive(zip, small);
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("are free"), std::string::npos) << result.output;
    EXPECT_TRUE(folderNames(small).empty());
}

TEST(ZipToolTest, DeepArchivesAreUnpackedAndCheckedAtEveryDepth)
{
    // Checking entry names cost the square of their depth.
    constexpr int depth = 300;
    std::vector<std::tuple<std::string, std::string, mode_t>> entries;
    std::string name;
    for (int level = 0; level < depth; ++level) {
        name += "d/";
        entries.emplace_back(name, "", 0);
        entries.emplace_back(name + "f", std::to_string(level), 0);
    }
    TempFolder temp;
    writeRawZip(temp / "deep.zip", entries);
    fs::create_directories(temp / "out");
    const auto result = extractZipArchive(temp / "deep.zip", temp / "out");
    ASSERT_EQ(result.status, 0) << result.output;
    std::string deepest;
    for (int level = 0; level < depth; ++level)
        deepest += "d/";
    EXPECT_EQ(readAll(temp / "out" / (deepest + "f")), std::to_string(depth - 1));
    removeTree(temp / "out" / "d");

    // A link deep down with an entry below it.
    entries.emplace_back(deepest + "link", "/", S_IFLNK | 0777);
    entries.emplace_back(deepest + "link/x", "x", 0);
    writeRawZip(temp / "deep-link.zip", entries);
    const auto refused = extractZipArchive(temp / "deep-link.zip", temp / "out");
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.output.find("below the symbolic link link"), std::string::npos)
        << refused.output;
    EXPECT_TRUE(folderNames(temp / "out").empty());
}
} // namespace
} // namespace SorrelPlatform
