/*
 * Takes whole workflows through real engines and real files: a duplicate is found and quarantined,
 * a folder archived and restored, and a folder organised and put back. Each test lays out its
 * files under the temporary home before it builds the environment, and feeds what one step
 * produced into the next, so the order of the steps matters. The checks look at the disk as well
 * as at the lists in the state.
 */
#include "SorrelApp/state/AppEnvironment.h"

#include "SorrelApp/state/tests/support/StateTesting.h"
#include "duplicates/DefaultDuplicateEngine.h"
#include "organisation/DefaultArchiveEngine.h"
#include "organisation/DefaultFileOrganiserEngine.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace SorrelApp {
namespace {

namespace fs = std::filesystem;
using StateTesting::StateTest;
using StateTesting::waitUntil;

// Binary mode keeps the bytes as they were written. A file that cannot be opened gives an empty
// string, so a missing file fails a comparison with its expected text.
std::string contentOf(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Real engines and the real quarantine over a temporary home.
class LongOperationsEndToEndTest : public StateTest
{
protected:
    // Starts from the dependencies with the quarantine on disk and swaps in three real engines.
    // What is not replaced here stays as the fixture set it up.
    std::unique_ptr<AppEnvironment> makeRealEnvironment()
    {
        AppEnvironment::Dependencies deps = withFileSystemQuarantine();
        deps.duplicateEngine = std::make_shared<SorrelDuplicates::DefaultDuplicateEngine>();
        deps.archiveEngine = std::make_shared<SorrelOrganisation::DefaultArchiveEngine>();
        deps.fileOrganiserEngine =
            std::make_shared<SorrelOrganisation::DefaultFileOrganiserEngine>();
        return makeEnvironment(std::move(deps));
    }
};

TEST_F(LongOperationsEndToEndTest, ADuplicatePairIsFoundAndOnlyTheSpareCopyIsQuarantined)
{
    const fs::path keep = home.home() / "Documents" / "photo.raw";
    const fs::path spare = home.home() / "Downloads" / "photo copy.raw";
    // Both files get the same bytes, so they match by content although their names and folders
    // differ.
    const std::string bytes(200'000, 'x');
    SorrelTesting::writeFile(keep, bytes);
    SorrelTesting::writeFile(spare, bytes);
    const auto state = makeRealEnvironment();

    ASSERT_TRUE(runToEnd([&](auto done) { state->findDuplicateFiles(done); }));
    ASSERT_EQ(state->duplicateGroups().size(), 1U);
    const SorrelCore::DuplicateGroup group = state->duplicateGroups().front();
    ASSERT_EQ(group.items().size(), 2U);

    // Both copies asked for: the recommended one is refused, the other moves.
    std::optional<SorrelCore::QuarantineResult> result;
    state->quarantineDuplicateFiles(group.items(), [&](auto r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->quarantined.size(), 1U);
    // Each call gives a bool, so the sum counts the copies left: 1 + 0 or 0 + 1. Which of the two
    // was recommended is left open.
    EXPECT_EQ(fs::exists(keep) + fs::exists(spare), 1) << "exactly one copy stays in place";
    EXPECT_EQ(state->quarantineItems().size(), 1U);
    // With one copy gone the other has no duplicate left, so the group leaves the list without a
    // new search.
    EXPECT_TRUE(state->duplicateGroups().empty());
}

TEST_F(LongOperationsEndToEndTest, AnOldFolderIsArchivedQuarantinedAndItsZipRestored)
{
    const fs::path project = home.home() / "Documents" / "Old Project";
    SorrelTesting::writeFile(project / "notes.txt", "first draft");
    SorrelTesting::writeFile(project / "src" / "main.c", "int main(void) { return 0; }\n");
    const auto old = fs::file_time_type::clock::now() - std::chrono::days(400);
    // 400 days lies well beyond the limit of 90 used below. The time is set after the files are
    // written, because adding entries to a folder renews its modification time.
    fs::last_write_time(project, old);
    const auto state = makeRealEnvironment();

    ASSERT_TRUE(runToEnd([&](auto done) { state->findArchiveCandidates(90, done); }));
    ASSERT_EQ(state->archiveCandidates().size(), 1U);
    EXPECT_EQ(state->archiveCandidates().front().path, project);

    // The outer optional stays empty until the callback comes; the inner one is empty when nothing
    // was archived. One optional could not tell the two apart.
    std::optional<std::optional<SorrelCore::ArchiveEntry>> archived;
    state->archiveCandidate(state->archiveCandidates().front(),
                            [&](auto entry) { archived = entry; });
    ASSERT_TRUE(waitUntil([&] { return archived.has_value(); }));
    ASSERT_TRUE(*archived);
    EXPECT_TRUE(fs::is_regular_file((*archived)->archivePath));
    EXPECT_FALSE(fs::exists(project)) << "the original went to the quarantine";
    EXPECT_EQ(state->quarantineItems().size(), 1U);
    // The candidate's row goes once its original has been quarantined.
    EXPECT_TRUE(state->archiveCandidates().empty());
    EXPECT_EQ(state->archiveEntries().size(), 1U);

    // Here the inner optional carries an error text, so an empty one means success.
    std::optional<std::optional<std::string>> restored;
    state->restoreArchiveEntry(**archived, [&](auto error) { restored = error; });
    ASSERT_TRUE(waitUntil([&] { return restored.has_value(); }));
    // The message is evaluated only when the check fails, which is when there is a text to
    // dereference.
    EXPECT_FALSE(*restored) << **restored;
    EXPECT_EQ(contentOf(project / "notes.txt"), "first draft");
    EXPECT_EQ(contentOf(project / "src" / "main.c"), "int main(void) { return 0; }\n");
}

TEST_F(LongOperationsEndToEndTest, AFolderIsOrganisedAndUndone)
{
    const fs::path folder = home.home() / "Downloads";
    SorrelTesting::writeFile(folder / "report.pdf", "%PDF");
    SorrelTesting::writeFile(folder / "song.mp3", "ID3");
    SorrelTesting::writeFile(folder / "photo.jpg", "JFIF");
    const auto state = makeRealEnvironment();

    ASSERT_TRUE(runToEnd([&](auto done) {
        // The plan is kept in the state, and the apply step below takes it from there without
        // being passed one.
        state->planOrganisation(folder, SorrelCore::OrganisationRuleKind::byFileType, done);
    }));
    ASSERT_TRUE(state->organisationPlan());
    // One move for each of the three files written above.
    EXPECT_EQ(state->organisationPlan()->moves.size(), 3U);

    std::optional<std::optional<SorrelCore::OrganisationResult>> applied;
    state->applyOrganisationPlan([&](auto result) { applied = result; });
    ASSERT_TRUE(waitUntil([&] { return applied.has_value(); }));
    ASSERT_TRUE(*applied);
    EXPECT_EQ((*applied)->moved.size(), 3U);
    EXPECT_FALSE(fs::exists(folder / "report.pdf"));

    std::optional<std::optional<SorrelCore::OrganisationResult>> undone;
    // The undo is given the result of the apply step, not the plan, so it works from the moves
    // that were reported as made.
    state->undoOrganisation(**applied, [&](auto result) { undone = result; });
    ASSERT_TRUE(waitUntil([&] { return undone.has_value(); }));
    ASSERT_TRUE(*undone);
    for (const char *name : {"report.pdf", "song.mp3", "photo.jpg"})
        EXPECT_TRUE(fs::is_regular_file(folder / name)) << name;
    EXPECT_EQ(contentOf(folder / "song.mp3"), "ID3");
}

} // namespace
} // namespace SorrelApp
