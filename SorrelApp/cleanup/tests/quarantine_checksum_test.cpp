/*
 * Pins down the checksum that identifies a quarantined item. A regular file is digested by its
 * bytes, a symlink by its target text, and a folder by the text of its manifest, which holds one
 * line of path, size and modification time for each visible entry below it. The tests build small
 * trees in a temporary folder, set times explicitly because a manifest depends on them, and
 * compare the results with independently computed SHA-256 digests. The last test covers a copy at
 * another path, judged against the original's checksum.
 */
#include "SorrelApp/cleanup/QuarantineChecksum.h"

#include "platform/Sha256.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

using SorrelApp::checksumManifest;
using SorrelApp::quarantineChecksum;
namespace fs = std::filesystem;

// SHA-256 of zero bytes, expected for an empty file, for a folder whose manifest has no lines, and
// for a fifo.
constexpr const char *emptyDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class QuarantineChecksumTest : public testing::Test
{
protected:
    SorrelTesting::TempFolder m_temp;
    // Initialised from m_temp, so it must stay declared after it.
    fs::path m_root = m_temp.path();

    // Replaces existing content and sets the file's time to now, so a touch has to come after it.
    // The temporary stream closes at the end of the statement, which puts the bytes on file before
    // that touch.
    static void write(const fs::path &path, const std::string &bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Sets the modification time to whole seconds plus nanoseconds.
    static void touch(const fs::path &path, time_t seconds, long nanoseconds = 0)
    {
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        // Sets a link's own time. Following the link would fail for sub/link below, whose target
        // "a" does not exist inside sub.
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
};

TEST_F(QuarantineChecksumTest, SecondsAreWrittenWithAFractionAndNeverAnExponent)
{
    struct Case
    {
        double seconds;
        const char *text;
    };
    // The fractions are exact in binary, so the expected text involves no rounding; 1e20 is a
    // value that default formatting would print with an exponent.
    const Case cases[] = {
        {1700000000.0, "1700000000.0"},
        {1700000000.5, "1700000000.5"},
        {0.0, "0.0"},
        {86400.25, "86400.25"},
        {-1.5, "-1.5"},
        {1e20, "100000000000000000000.0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SorrelApp::manifestSeconds(c.seconds), c.text) << c.text;
}

TEST_F(QuarantineChecksumTest, FilesAreDigestedByContentAndFoldersByTheirListing)
{
    write(m_root / "empty", "");
    fs::create_directory(m_root / "empty-folder");
    EXPECT_EQ(quarantineChecksum(m_root / "empty"), emptyDigest);
    EXPECT_EQ(quarantineChecksum(m_root / "empty-folder"), emptyDigest);

    // Larger than one read block, so the streamed digest must match the digest of the whole.
    std::string content(3 * 1024 * 1024 + 17, '\0');
    // The pattern repeats every 251 bytes, which does not divide a power-of-two block, so blocks
    // read twice or out of order would change the digest. The 17 extra bytes leave a short final
    // block, for example after three of 1 MiB.
    for (std::size_t index = 0; index < content.size(); ++index)
        content[index] = static_cast<char>(index * 31 % 251);
    write(m_root / "big.bin", content);
    EXPECT_EQ(quarantineChecksum(m_root / "big.bin"), SorrelPlatform::sha256Hex(content));

    const fs::path folder = m_root / "d";
    fs::create_directories(folder / "sub");
    fs::create_directories(folder / ".hidden-folder");
    write(folder / "a", "abc");
    write(folder / ".hidden", "secret");
    write(folder / ".hidden-folder/inside", "x");
    write(folder / "sub/b c", "12345");
    fs::create_symlink("a", folder / "sub/link");
    touch(folder / "a", 1700000000);
    touch(folder / "sub/b c", 1600000000, 500000000);
    touch(folder / "sub/link", 1500000000);
    // Creating entries in sub updates its own time, so this must follow the write and the symlink
    // above.
    touch(folder / "sub", 1400000000, 250000000);

    const std::string manifest = checksumManifest(folder);
    // A folder counts as size 0 and a link as the length of its target text, here 1 for "a". Half
    // a second, 500000000 ns, becomes ".5".
    const std::string lines[] = {
        (folder / "a").native() + "|3|1700000000.0\n",
        (folder / "sub").native() + "|0|1400000000.25\n",
        (folder / "sub/b c").native() + "|5|1600000000.5\n",
        (folder / "sub/link").native() + "|1|1500000000.0\n",
    };
    std::size_t length = 0;
    for (const std::string &line : lines) {
        EXPECT_NE(manifest.find(line), std::string::npos) << line;
        length += line.size();
    }
    // Equal lengths prove that nothing else is listed, neither the hidden entries nor the folder
    // itself, without fixing the order of siblings.
    EXPECT_EQ(manifest.size(), length) << manifest;
    // Each folder comes before its contents.
    EXPECT_LT(manifest.find(lines[1]), manifest.find(lines[2]));
    EXPECT_EQ(quarantineChecksum(folder), SorrelPlatform::sha256Hex(manifest));
}

TEST_F(QuarantineChecksumTest, AFoldersChecksumFollowsNamesSizesAndTimesButNotContent)
{
    const fs::path folder = m_root / "d";
    fs::create_directories(folder);
    write(folder / "a", "abc");
    touch(folder / "a", 1700000000);
    const std::string original = quarantineChecksum(folder);
    EXPECT_EQ(original.size(), 64u);
    EXPECT_EQ(original.find_first_not_of("0123456789abcdef"), std::string::npos);

    write(folder / "a", "xyz");
    touch(folder / "a", 1700000000);
    EXPECT_EQ(quarantineChecksum(folder), original) << "same size and time, new content";

    // This also changes the time of d itself, which its own manifest leaves out.
    write(folder / ".DS_Store", "hidden");
    EXPECT_EQ(quarantineChecksum(folder), original) << "hidden entry";

    touch(folder / "a", 1700000001);
    EXPECT_NE(quarantineChecksum(folder), original) << "touched";

    write(folder / "a", "abcd");
    touch(folder / "a", 1700000000);
    EXPECT_NE(quarantineChecksum(folder), original) << "resized";

    write(folder / "a", "abc");
    touch(folder / "a", 1700000000);
    // Confirms the baseline is back, so that the rename, which keeps size and time, is the sole
    // difference tested next.
    ASSERT_EQ(quarantineChecksum(folder), original);
    fs::rename(folder / "a", folder / "b");
    EXPECT_NE(quarantineChecksum(folder), original) << "renamed";

    // The same tree elsewhere lists other full paths.
    fs::create_directories(m_root / "e");
    fs::copy(folder, m_root / "e/d", fs::copy_options::recursive);
    touch(m_root / "e/d/b", 1700000000);
    EXPECT_NE(quarantineChecksum(m_root / "e/d"), quarantineChecksum(folder));
}

TEST_F(QuarantineChecksumTest, LinksAndSpecialFilesAreNeverRead)
{
    // Following this link would read without end, and opening the fifo below for reading would
    // block while it has no writer.
    fs::create_symlink("/dev/zero", m_root / "endless");
    fs::create_symlink(m_root / "nowhere", m_root / "dangling");
    ASSERT_EQ(mkfifo((m_root / "fifo").c_str(), 0600), 0);

    EXPECT_EQ(quarantineChecksum(m_root / "endless"), SorrelPlatform::sha256Hex("/dev/zero"));
    EXPECT_EQ(quarantineChecksum(m_root / "dangling"),
              SorrelPlatform::sha256Hex((m_root / "nowhere").native()));
    EXPECT_EQ(quarantineChecksum(m_root / "fifo"), emptyDigest);
    // A missing path throws, whereas the dangling link above has a digest because the link itself
    // exists.
    EXPECT_THROW(quarantineChecksum(m_root / "missing"), std::system_error);
}

TEST_F(QuarantineChecksumTest, ACopyElsewhereIsJudgedByItsOriginalsChecksum)
{
    // A restore between file systems compares its copy with the checksum stored for the
    // quarantined item, whose manifest names the quarantine's paths in its own listing order.
    struct Case
    {
        const char *name;
        // A plain function pointer suffices because the lambdas capture nothing: write and touch
        // are static.
        void (*change)(const fs::path &copy);
        bool matches;
    };
    const Case cases[] = {
        {"a whole copy", [](const fs::path &) {}, true},
        {"a file grown", [](const fs::path &copy) { write(copy / "sub/b.txt", "bigger"); }, false},
        {"a file missing", [](const fs::path &copy) { fs::remove(copy / "sub/b.txt"); }, false},
        {"a time changed", [](const fs::path &copy) { touch(copy / "a.txt", 1'600'000'000); },
         false},
    };
    for (const Case &c : cases) {
        SorrelTesting::TempFolder temp;
        const fs::path original = temp / "Quarantine" / "F" / "item";
        const fs::path copy = temp / "Documents" / ".sorrel-restore-F";
        for (const fs::path &root : {original, copy}) {
            fs::create_directories(root / "sub");
            write(root / "a.txt", "a");
            write(root / "sub/b.txt", "b");
            // Doubles near 1.5e9 are about 238 ns apart, so 250 ns is roughly the smallest
            // fraction that manifestSeconds can receive here.
            touch(root / "a.txt", 1'500'000'000, 250);
            touch(root / "sub/b.txt", 1'500'000'100);
            touch(root / "sub", 1'500'000'200);
        }
        // Runs after both trees have equal contents and times, so any mismatch comes from this
        // change and not from the differing root paths.
        c.change(copy);
        EXPECT_EQ(SorrelApp::quarantineChecksumOfCopy(copy, original) ==
                      quarantineChecksum(original),
                  c.matches)
            << c.name;
    }
    // A file is judged by its own bytes.
    write(m_root / "file", "bytes");
    // Neither file is touched, so their times may differ as their names do, and the match rests on
    // the bytes.
    write(m_root / "copy", "bytes");
    EXPECT_EQ(SorrelApp::quarantineChecksumOfCopy(m_root / "copy", m_root / "file"),
              quarantineChecksum(m_root / "file"));
}

} // namespace
