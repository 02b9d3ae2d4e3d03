#include "platform/PrivateFile.h"

#include "platform/FileFacts.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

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
    TempFolder folder;
    const auto reports = folder / "support" / "app" / "Reports";
    EXPECT_EQ(createPrivateFolder(reports), std::nullopt);
    EXPECT_EQ(permissionBits(reports), 0700u);
    EXPECT_EQ(permissionBits(folder / "support" / "app"), permissionBits(folder / "support"))
        << "parents get the default bits";

    std::filesystem::permissions(reports, std::filesystem::perms(0750));
    EXPECT_EQ(createPrivateFolder(reports), std::nullopt) << "an existing folder is no error";
    EXPECT_EQ(permissionBits(reports), 0750u) << "and is left as it is";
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
