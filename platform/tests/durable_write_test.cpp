#include "platform/DurableWrite.h"

#include "platform/FileMove.h"
#include "platform/UniqueFd.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using SorrelPlatform::FlushKind;
using SorrelTesting::TempFolder;

std::string kindText(FlushKind kind)
{
    switch (kind) {
    case FlushKind::file:
        return "flush file";
    case FlushKind::folder:
        return "flush folder";
    case FlushKind::fileSystem:
        return "flush file system";
    }
    return {};
}

TEST(DurableWrite, TheBytesAreFlushedBeforeTheNameAndTheNameBeforeItReturns)
{
    // The first note of an operation was a new file never flushed: after a power cut it was
    // empty, and its item stayed in the quarantine unlisted.
    const struct
    {
        const char *name;
        bool replaces; // a file of that name is there before
        FlushKind failing;
        bool fails;
        std::vector<std::string> log;
        const char *left; // the content under the name afterwards
    } cases[] = {
        {"a new file",
         false,
         FlushKind::fileSystem,
         false,
         {"make note.next", "flush file note.next (5 bytes)", "rename", "flush folder ."},
         "whole"},
        {"a file replaced",
         true,
         FlushKind::fileSystem,
         false,
         {"make note.next", "flush file note.next (5 bytes)", "rename", "flush folder ."},
         "whole"},
        {"the file's flush fails",
         true,
         FlushKind::file,
         true,
         {"make note.next", "flush file note.next (5 bytes)"},
         "older"},
        {"the folder's flush fails",
         true,
         FlushKind::folder,
         true,
         {"make note.next", "flush file note.next (5 bytes)", "rename", "flush folder ."},
         "whole"},
    };
    for (const auto &c : cases) {
        TempFolder temp;
        if (c.replaces)
            SorrelTesting::writeFile(temp / "note", "older");
        const SorrelPlatform::UniqueFd folder(
            open(temp.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        std::vector<std::string> log;
        int changes = 0;
        const std::error_code error = SorrelPlatform::writeFileDurably(
            folder.get(), "note", "whole",
            [&](int fd, FlushKind kind) -> std::error_code {
                const auto where = SorrelPlatform::descriptorPath(fd);
                std::string entry =
                    kindText(kind) + " " + where.lexically_relative(temp.path()).native();
                struct stat status;
                if (kind == FlushKind::file && fstat(fd, &status) == 0)
                    entry += " (" + std::to_string(status.st_size) + " bytes)";
                log.push_back(entry);
                if (kind == c.failing)
                    return std::make_error_code(std::errc::io_error);
                return SorrelPlatform::flushToDisk(fd, kind);
            },
            [&] { log.push_back(changes++ == 0 ? "make note.next" : "rename"); });
        EXPECT_EQ(log, c.log) << c.name;
        EXPECT_EQ(bool(error), c.fails) << c.name;
        EXPECT_EQ(SorrelTesting::readFile(temp / "note"), c.left) << c.name;
        // Nothing is left beside it, and only its owner may read it.
        EXPECT_EQ(SorrelTesting::folderEntries(temp.path()),
                  std::vector<std::filesystem::path>{temp / "note"})
            << c.name;
        if (std::string(c.left) == "whole") {
            EXPECT_EQ(SorrelTesting::permissionBits(temp / "note"), 0600) << c.name;
        }
    }
}

TEST(DurableWrite, ManyFilesShareTheirFlushesAndEachFailsAlone)
{
    // Each file of a request paid a flush of its own and of its folder.
    TempFolder temp;
    std::filesystem::create_directories(temp / "b" / "inside"); // no file can be renamed over it
    const SorrelPlatform::UniqueFd folder(
        open(temp.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> log;
    const auto errors = SorrelPlatform::writeFilesDurably(
        folder.get(), {{"a", "first"}, {"b", "second"}, {"c", "third"}},
        [&](int fd, FlushKind kind) -> std::error_code {
            std::vector<std::filesystem::path> entries = SorrelTesting::folderEntries(temp.path());
            std::string entry =
                kindText(kind) + " " +
                SorrelPlatform::descriptorPath(fd).lexically_relative(temp.path()).native() + ":";
            for (const auto &path : entries)
                entry += " " + path.filename().native();
            log.push_back(entry);
            return SorrelPlatform::flushToDisk(fd, kind);
        },
        [&] { log.push_back("change"); });
    EXPECT_EQ(log, (std::vector<std::string>{
                       "change", "change", "change", "flush file system .: a.next b b.next c.next",
                       "change", "change", "change", "flush file system .: a b c"}));
    // The rename over a folder failed, and only that file's.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_FALSE(errors[0]);
    EXPECT_TRUE(errors[1]);
    EXPECT_FALSE(errors[2]);
    EXPECT_EQ(SorrelTesting::readFile(temp / "a"), "first");
    EXPECT_EQ(SorrelTesting::readFile(temp / "c"), "third");
    EXPECT_EQ(SorrelTesting::folderEntries(temp.path()),
              (std::vector<std::filesystem::path>{temp / "a", temp / "b", temp / "c"}));
}

} // namespace
