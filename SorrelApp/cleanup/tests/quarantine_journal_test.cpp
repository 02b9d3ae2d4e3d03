/*
 * Checks the journal's text form by a round trip through text() and parse(), then by texts that
 * parse() must refuse. The last test goes through the disk instead: writeJournal stores two states
 * in turn under one name, and the file is read back through the same parse().
 */
#include "SorrelApp/cleanup/QuarantineJournal.h"

#include "core/Uuid.h"
#include "platform/UniqueFd.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <string>

namespace {

using SorrelApp::QuarantineJournal;
using Operation = QuarantineJournal::Operation;
using Phase = QuarantineJournal::Phase;
using Step = QuarantineJournal::Step;

TEST(QuarantineJournal, ReadsBackWhatItWrites)
{
    // The cases differ in which optional fields they fill in. The line feed in the second path
    // matters because the format is built of lines: the path has to come back whole, not cut at
    // its first line.
    const struct
    {
        const char *name;
        QuarantineJournal journal;
    } cases[] = {
        {"a quarantine copying",
         {.operation = Operation::quarantine,
          .phase = Phase::moving,
          .step = Step::copying,
          .identity = QuarantineJournal::Identity{.device = 2049, .inode = 1234567},
          .originalPath = "/home/user/Downloads/report.pdf"}},
        {"a restore placing its copy",
         {.operation = Operation::restore,
          .phase = Phase::placing,
          .step = Step::none,
          .record = SorrelCore::Uuid::generate(),
          .identity = QuarantineJournal::Identity{.device = 1, .inode = 2},
          .temporary = ".report.pdf.sorrel-restore",
          .placed = QuarantineJournal::Identity{.device = 3, .inode = 4},
          .originalPath = "/home/user/a name\nwith a line feed"}},
        {"an erase",
         {.operation = Operation::erase, .phase = Phase::erasing, .originalPath = "/x"}},
    };
    for (const auto &c : cases) {
        const auto read = QuarantineJournal::parse(c.journal.text());
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(*read, c.journal) << c.name << ":\n" << c.journal.text();
    }
}

TEST(QuarantineJournal, AnOlderNoteIsAQuarantineInItsFirstPhaseAndAnythingElseIsRefused)
{
    // Without the "sorrel-journal 1" header, the whole text is taken as the original path.
    const auto older = QuarantineJournal::parse("/home/user/Downloads/report.pdf");
    ASSERT_TRUE(older);
    EXPECT_EQ(older->operation, Operation::quarantine);
    EXPECT_EQ(older->phase, Phase::moving);
    EXPECT_EQ(older->originalPath, "/home/user/Downloads/report.pdf");

    // One fault each: empty text, no original, an unknown phase, an unknown key, a temporary name
    // that leaves its folder, an identity of one number where device and inode are needed, and an
    // empty original path.
    for (const char *text :
         {"", "sorrel-journal 1\n", "sorrel-journal 1\nphase flying\noriginal /x",
          "sorrel-journal 1\ncolour red\noriginal /x",
          "sorrel-journal 1\ntemporary ../up\noriginal /x",
          "sorrel-journal 1\nidentity 12\noriginal /x",
          "sorrel-journal 1\noperation quarantine\noriginal "})
        EXPECT_FALSE(QuarantineJournal::parse(text)) << text;
}

TEST(QuarantineJournal, IsWrittenWholeUnderItsNameOrNotAtAll)
{
    SorrelTesting::TempFolder temp;
    const SorrelPlatform::UniqueFd root(
        open(temp.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    QuarantineJournal journal{.originalPath = "/home/user/a"};
    int changes = 0;
    ASSERT_FALSE(SorrelApp::writeJournal(root.get(), "F.pending", journal,
                                         SorrelPlatform::flushToDisk, [&] { ++changes; }));
    journal.step = Step::copied;
    ASSERT_FALSE(SorrelApp::writeJournal(root.get(), "F.pending", journal,
                                         SorrelPlatform::flushToDisk, [&] { ++changes; }));
    // The count covers both writes together.
    EXPECT_EQ(changes, 4);
    // Equality with the changed journal shows that the second write, with step copied, replaced
    // the first.
    EXPECT_EQ(QuarantineJournal::parse(SorrelTesting::readFile(temp / "F.pending")), journal);
    // Comparing the full listing also catches a helper file left beside the journal.
    EXPECT_EQ(SorrelTesting::folderEntries(temp.path()),
              std::vector<std::filesystem::path>{temp / "F.pending"});
}

} // namespace
