#include "platform/PrivateFile.h"

#include "platform/FileFacts.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace SorrelPlatform;
using SorrelTesting::permissionBits;
using SorrelTesting::TempFolder;
using SorrelTesting::writeFile;

namespace {

// Caps the size of files this process may write, for the life of the object; a write past the
// cap then fails with EFBIG instead of raising SIGXFSZ.
class ScopedFileSizeLimit final
{
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = m_old;
        capped.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit &) = delete;
    ScopedFileSizeLimit &operator=(const ScopedFileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

TEST(PrivateFile, CreatesAFolderOnlyItsOwnerMayEnter)
{
    const mode_t oldMask = ::umask(022);
    TempFolder folder;
    std::filesystem::create_directory(folder / "support");
    std::filesystem::permissions(folder / "support", std::filesystem::perms(0755));
    const auto reports = folder / "support" / "app" / "Reports";
    EXPECT_EQ(createPrivateFolder(reports), std::nullopt);
    EXPECT_EQ(permissionBits(reports), 0700u);
    EXPECT_EQ(permissionBits(folder / "support" / "app"), 0700u)
        << "a missing parent is made private";
    EXPECT_EQ(permissionBits(folder / "support"), 0755u) << "an existing parent is left alone";

    // A folder an earlier run made with the default bits is tightened; its owner's bits stay.
    for (const mode_t before : {0755u, 0750u, 0711u, 0500u}) {
        std::filesystem::permissions(reports, std::filesystem::perms(before));
        EXPECT_EQ(createPrivateFolder(reports), std::nullopt) << std::oct << before;
        EXPECT_EQ(permissionBits(reports), before & 0700u) << std::oct << before;
    }
    ::umask(oldMask);
}

TEST(PrivateFile, RefusesALinkWhereTheFolderShouldBe)
{
    // A Reports folder that was a link was followed, and a dangling one said "File exists".
    TempFolder folder;
    std::filesystem::create_directory(folder / "elsewhere");
    std::filesystem::permissions(folder / "elsewhere", std::filesystem::perms(0755));
    std::filesystem::create_directory_symlink(folder / "elsewhere", folder / "Reports");
    std::filesystem::create_directory_symlink(folder / "nowhere", folder / "Dangling");

    EXPECT_EQ(createPrivateFolder(folder / "Reports"), "A symbolic link stands at " +
                                                           (folder / "Reports").native() +
                                                           "; it is not followed");
    EXPECT_EQ(permissionBits(folder / "elsewhere"), 0755u) << "nothing changed where it leads";
    EXPECT_EQ(createPrivateFolder(folder / "Dangling"),
              "A dangling symbolic link stands at " + (folder / "Dangling").native());
    EXPECT_FALSE(std::filesystem::exists(folder / "nowhere")) << "nothing made where it leads";
}

TEST(PrivateFile, MakesAFileOnlyItsOwnerMayRead)
{
    const mode_t oldMask = ::umask(022);
    TempFolder folder;
    writeFile(folder / "wide.sqlite3", "data", 0644);
    writeFile(folder / "target", "kept", 0644);
    std::filesystem::create_symlink(folder / "target", folder / "link");
    std::filesystem::create_directory(folder / "folder");
    struct Case
    {
        const char *name;
        std::filesystem::path file;
        bool create;
        std::optional<std::string> error;
        mode_t bitsAfter; // 0: nothing there
    };
    const Case cases[] = {
        {"missing, made", folder / "new.sqlite3", true, std::nullopt, 0600},
        {"missing, left missing", folder / "new.sqlite3-wal", false, std::nullopt, 0},
        {"existing, tightened", folder / "wide.sqlite3", false, std::nullopt, 0600},
        {"a link, refused", folder / "link", true, "Too many levels of symbolic links", 0777},
        {"a folder, refused", folder / "folder", false, "Invalid argument", 0755},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(makeFilePrivate(c.file, c.create), c.error) << c.name;
        EXPECT_EQ(permissionBits(c.file), c.bitsAfter) << c.name;
    }
    EXPECT_EQ(readSmallFile(folder / "wide.sqlite3"), "data");
    EXPECT_EQ(permissionBits(folder / "target"), 0644u) << "a link's target is left alone";
    ::umask(oldMask);
}

TEST(PrivateFile, RefusesAFolderWhereAFileStands)
{
    TempFolder folder;
    writeFile(folder / "Reports", "not a folder");
    writeFile(folder / "file", "not a folder either");
    struct Case
    {
        const char *name;
        std::filesystem::path folder;
        std::string error;
    };
    const Case cases[] = {
        {"the folder itself", folder / "Reports", "Not a directory"},
        {"a parent", folder / "file" / "Reports", "Not a directory"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(createPrivateFolder(c.folder), c.error) << c.name;
        EXPECT_EQ(readSmallFile(folder / "Reports"), "not a folder") << c.name;
    }
}

TEST(PrivateFile, WritesOrReplacesAFileOnlyItsOwnerMayRead)
{
    TempFolder folder;
    struct Case
    {
        const char *name;
        std::optional<std::string> before;
        std::string bytes;
    };
    const Case cases[] = {
        {"new file", std::nullopt, "{\"findings\": []}"},
        {"empty bytes", std::nullopt, ""},
        {"longer file replaced", std::string(5000, 'x'), "short"},
        {"binary bytes", std::nullopt, std::string("%PDF\0\xff\n", 7)},
    };
    int index = 0;
    for (const Case &c : cases) {
        const auto file = folder / ("report-" + std::to_string(index++));
        if (c.before)
            writeFile(file, *c.before, 0644);
        EXPECT_EQ(writePrivateFile(file, c.bytes), std::nullopt) << c.name;
        EXPECT_EQ(readSmallFile(file), c.bytes) << c.name;
        EXPECT_EQ(permissionBits(file), 0600u) << c.name;
    }
}

TEST(PrivateFile, LeavesNoFileBehindAndKeepsTheSystemsReason)
{
    TempFolder folder;
    writeFile(folder / "target", "kept");
    std::filesystem::create_symlink(folder / "target", folder / "link");

    EXPECT_EQ(writePrivateFile(folder / "missing" / "report.json", "{}"),
              "No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

    EXPECT_EQ(writePrivateFile(folder / "link", "{}"), "Too many levels of symbolic links");
    EXPECT_EQ(readSmallFile(folder / "target"), "kept") << "a link is never written through";

    {
        ScopedFileSizeLimit limit(4096);
        EXPECT_EQ(writePrivateFile(folder / "large.json", std::string(100'000, 'x')),
                  "File too large");
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "large.json")) << "no partial file";
}
