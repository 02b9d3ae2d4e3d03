/*
 * Checks the screen that lists folders worth archiving and archives already made, first through
 * its text and row functions, then through the built widget. In the widget tests a fake or real
 * archive engine feeds the environment, the view turns the environment's lists into rows, and the
 * tests trigger a row's action by the text of its id, then read back dialogs, rows or engine
 * calls. Work ends asynchronously, so a test waits on a condition before it checks the outcome.
 * Where the busy state must be seen, a gate holds the engine call until the test opens it.
 */
#include "SorrelApp/screens/SmartArchiveView.h"
#include "SorrelApp/screens/kit/ActionList.h"
#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ScanProgressBar.h"
#include "SorrelApp/screens/tests/support/ScreenTesting.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "core/ArchiveCandidate.h"
#include "core/ArchiveEntry.h"
#include "organisation/DefaultArchiveEngine.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace SorrelApp;
using SorrelCore::ArchiveCandidate;
using SorrelCore::ArchiveEntry;
using SorrelCore::Uuid;
namespace fs = std::filesystem;

namespace {

ArchiveCandidate candidateNamed(const char *name)
{
    return {.id = Uuid::generate(),
            .path = fs::path("/home/u/Documents") / name,
            .displayName = name,
            .sizeBytes = 4096,
            .lastModifiedAt = SorrelCore::fromUnixSeconds(1'700'000'000)};
}

// The zip's name comes from the last part of the original path: /home/u/Desktop/notes gives
// /data/Archive/notes-0A.zip. The original is kept as passed, so a relative path stays relative,
// which the Restore checks depend on. No file is made.
ArchiveEntry entryAt(const fs::path &original)
{
    return {.id = Uuid::generate(),
            .originalPath = original,
            .archivePath = fs::path("/data/Archive") / (original.filename().string() + "-0A.zip"),
            .sizeBytes = 1'500'000,
            .archivedAt = SorrelCore::fromUnixSeconds(1'700'000'000)};
}

// Flattens the rows to one string each, in order. The "# " mark keeps a section apart from an item
// of the same title, so one vector comparison checks order, grouping and the absence of extra
// rows.
std::vector<QString> titles(const std::vector<ActionRow> &rows)
{
    std::vector<QString> result;
    for (const ActionRow &row : rows)
        result.push_back((row.isSection ? QStringLiteral("# ") : QString()) + row.title);
    return result;
}

} // namespace

TEST(SmartArchiveTexts, ContentSectionsAndButtons)
{
    using enum SmartArchiveContent;
    // The finding flag decides between empty and busy when both lists are empty. With anything to
    // show it has no effect: {true, false, true} is a new search over earlier candidates, and the
    // list stays up.
    const struct
    {
        bool candidates, entries, finding;
        SmartArchiveContent content;
    } contents[] = {
        {false, false, false, empty}, {false, false, true, busy}, {true, false, true, list},
        {false, true, false, list},   {true, true, false, list},
    };
    for (const auto &c : contents)
        EXPECT_EQ(SmartArchive::content(c.candidates, c.entries, c.finding), c.content)
            << c.candidates << c.entries << c.finding;
    EXPECT_EQ(SmartArchive::scanButtonText(true), QStringLiteral("Scanning…"));
    EXPECT_EQ(SmartArchive::scanButtonText(false), QStringLiteral("Scan"));

    const ArchiveCandidate old = candidateNamed("Project X");
    const ArchiveEntry entry = entryAt("/home/u/Desktop/notes");
    const ArchiveEntry relative = entryAt("Desktop/elsewhere");
    EXPECT_EQ(SmartArchive::confirmationTitle(old), QStringLiteral("Archive Project X?"));
    EXPECT_TRUE(SmartArchive::candidateDetail(old).startsWith(QStringLiteral("Last modified ")));
    EXPECT_TRUE(SmartArchive::entryDetail(entry).startsWith(QStringLiteral("Archived ")));

    // The last two arguments of rows() tell whether an archive is running and which entries are
    // being restored. Both are idle here, as this table looks at titles alone. A section's title
    // appears just when its list has something in it.
    const struct
    {
        const char *name;
        std::vector<ArchiveCandidate> candidates;
        std::vector<ArchiveEntry> entries;
        std::vector<QString> titles;
    } sections[] = {
        {"nothing: no section", {}, {}, {}},
        {"entries alone: their section alone",
         {},
         {entry},
         {QStringLiteral("# Archived"), QStringLiteral("notes")}},
        {"both, candidates first",
         {old},
         {entry},
         {QStringLiteral("# Candidates"), QStringLiteral("Project X"), QStringLiteral("# Archived"),
          QStringLiteral("notes")}},
    };
    for (const auto &s : sections)
        EXPECT_EQ(titles(SmartArchive::rows(s.candidates, s.entries, false, {})), s.titles)
            << s.name;

    // Archive waits for a running archive; Restore for its own restore and an absolute place.
    const auto rows = SmartArchive::rows({old}, {entry, relative}, true, {entry.id});
    // Two section titles, one candidate and two entries make five rows: 0 Candidates, 1 Project X,
    // 2 Archived, 3 notes, 4 elsewhere. The assertion stops the test before the fixed indices
    // below could run past the end.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_FALSE(rows[1].actions[0].enabled);
    EXPECT_EQ(rows[1].trailing, QStringLiteral("4 KB"));
    EXPECT_EQ(rows[3].actions[0].text, QStringLiteral("Reveal"));
    EXPECT_TRUE(rows[3].actions[0].enabled);
    EXPECT_EQ(rows[3].actions[1].text, QStringLiteral("Restore"));
    // Two separate reasons turn Restore off: row 3 has its id among the running restores, while
    // row 4 does not, but has the relative original Desktop/elsewhere. The last check drops the id
    // and keeps the archive running, and Restore is on again, so a running archive does not block
    // a restore.
    EXPECT_FALSE(rows[3].actions[1].enabled);
    EXPECT_FALSE(rows[4].actions[1].enabled);
    EXPECT_TRUE(SmartArchive::rows({}, {entry}, true, {})[1].actions[1].enabled);
}

namespace {

class SmartArchiveViewTest : public StateTesting::StateTest
{
protected:
    // Looks the list up by its object name and follows the pointer at once, so the view must hold
    // a child called archiveList.
    static ActionListModel &modelOf(const SmartArchiveView &view)
    {
        return *view.findChild<ActionListView *>(QStringLiteral("archiveList"))->actionModel();
    }
    static QMessageBox *confirmation(const SmartArchiveView &view)
    {
        return view.findChild<QMessageBox *>(QStringLiteral("archiveConfirmation"));
    }
    static QString keyOf(const Uuid &id) { return QString::fromStdString(id.toText()); }

    FakePlatformServices platform;
};

} // namespace

TEST_F(SmartArchiveViewTest, EmptyThenBusyThenTheCandidates)
{
    // Declared before the environment and so destroyed after it: the fake search below refers to
    // this gate, the candidate and the counter for as long as it runs.
    StateTesting::Gate gate;
    const ArchiveCandidate old = candidateNamed("Project X");
    int searchedDays = 0;
    fakes.archive->onCandidates = [&](const auto &, int days, const auto &, std::stop_token stop) {
        searchedDays = days;
        gate.pass(stop);
        return std::vector<ArchiveCandidate>{old};
    };
    auto environment = makeEnvironment();
    SmartArchiveView view(*environment, platform);
    view.resize(900, 500);
    view.show();
    auto *scan = view.findChild<QPushButton *>(QStringLiteral("scanButton"));
    auto *block = view.findChild<EmptyOrBusyBlock *>();
    ASSERT_TRUE(scan && block);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Smart Archive"));
    EXPECT_EQ(view.shownContent(), SmartArchiveContent::empty);
    EXPECT_EQ(block->textLabel()->text(),
              QStringLiteral("No archive candidates found yet — run a scan"));
    EXPECT_EQ(block->symbol()->symbolName(), QStringLiteral("archivebox"));

    scan->click();
    // The busy checks come after the search has reached the gate and before it is opened, so the
    // result cannot slip in between them.
    ASSERT_TRUE(gate.waitForArrivals());
    EXPECT_EQ(searchedDays, 90);
    EXPECT_EQ(view.shownContent(), SmartArchiveContent::busy);
    EXPECT_EQ(scan->text(), QStringLiteral("Scanning…"));
    EXPECT_FALSE(scan->isEnabled());
    EXPECT_EQ(block->progressBar()->statusLabel(), QStringLiteral("Scanning…"));
    EXPECT_EQ(block->progressBar()->fractionComplete(), std::nullopt);

    gate.open();
    ASSERT_TRUE(
        StateTesting::waitUntil([&] { return !environment->isFindingArchiveCandidates(); }));
    EXPECT_EQ(view.shownContent(), SmartArchiveContent::list);
    EXPECT_EQ(titles(modelOf(view).rows()),
              (std::vector<QString>{QStringLiteral("# Candidates"), QStringLiteral("Project X")}));
    EXPECT_TRUE(scan->isEnabled());
}

TEST_F(SmartArchiveViewTest, TheConfirmationBelongsToItsCandidate)
{
    std::vector<ArchiveCandidate> archived;
    fakes.archive->onArchive = [&](const ArchiveCandidate &candidate) {
        archived.push_back(candidate);
        return ArchiveEntry{};
    };
    auto environment = makeEnvironment();
    const ArchiveCandidate first = candidateNamed("first");
    const ArchiveCandidate second = candidateNamed("second");
    environment->archiveCandidateSearch().setResult({first, second});
    SmartArchiveView view(*environment, platform);
    view.show();

    // Cancel starts nothing.
    ASSERT_TRUE(modelOf(view).trigger(keyOf(first.id), SmartArchive::archiveAction));
    ASSERT_TRUE(confirmation(view));
    EXPECT_EQ(confirmation(view)->text(), QStringLiteral("Archive first?"));
    EXPECT_EQ(view.pendingCandidate(), first.id);
    buttonWithText(*confirmation(view), QStringLiteral("Cancel"))->click();
    EXPECT_EQ(view.pendingCandidate(), std::nullopt);
    QCoreApplication::processEvents();
    // The pending id clears with the click, but the box itself goes later. The next step finds a
    // box by its name, so the old one must be gone or it could be taken for the new one.
    ASSERT_TRUE(StateTesting::waitUntil([&] { return confirmation(view) == nullptr; }));

    // A new list without the candidate closes its dialog unanswered; nothing else is archived.
    ASSERT_TRUE(modelOf(view).trigger(keyOf(first.id), SmartArchive::archiveAction));
    // A QPointer turns null when its object is deleted, so the wait below can test the box without
    // touching freed memory.
    QPointer<QMessageBox> box = confirmation(view);
    ASSERT_TRUE(box);
    environment->archiveCandidateSearch().setResult({second});
    EXPECT_EQ(view.pendingCandidate(), std::nullopt);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return box.isNull(); }));
    EXPECT_TRUE(archived.empty());

    // Confirming archives that candidate and no other.
    ASSERT_TRUE(modelOf(view).trigger(keyOf(second.id), SmartArchive::archiveAction));
    buttonWithText(*confirmation(view), QStringLiteral("Archive"))->click();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !archived.empty(); }));
    EXPECT_EQ(archived, std::vector<ArchiveCandidate>{second});
}

TEST_F(SmartArchiveViewTest, RevealShowsTheZipFile)
{
    const ArchiveEntry entry = entryAt("/home/u/Desktop/notes");
    fakes.archive->onEntries = [&] { return std::vector<ArchiveEntry>{entry}; };
    auto environment = makeEnvironment();
    SmartArchiveView view(*environment, platform);
    view.show();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !environment->archiveEntries().empty(); }));
    ASSERT_TRUE(modelOf(view).trigger(keyOf(entry.id), SmartArchive::revealAction));
    // The entry's two paths differ, /data/Archive/notes-0A.zip against /home/u/Desktop/notes, so
    // revealing the original instead of the zip would fail here.
    EXPECT_EQ(platform.revealed, std::vector<fs::path>{entry.archivePath});
}

// A Reveal that no file manager could show passed in silence.
TEST_F(SmartArchiveViewTest, ARevealThatShowsNothingSaysWhereTheZipIs)
{
    const ArchiveEntry entry = entryAt("/home/u/Desktop/notes");
    fakes.archive->onEntries = [&] { return std::vector<ArchiveEntry>{entry}; };
    auto environment = makeEnvironment();
    const auto desktop = ScreenTesting::desktopThatOpensNothing(false);
    SmartArchiveView view(*environment, *desktop);
    view.resize(900, 500);
    view.show();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !environment->archiveEntries().empty(); }));
    ASSERT_TRUE(modelOf(view).trigger(keyOf(entry.id), SmartArchive::revealAction));
    ScreenTesting::expectLinkFailureAlert(view, "Couldn't show this in a file manager",
                                          QString::fromStdString(entry.archivePath.string()));
}

// On the real engine in a temporary home: a folder is archived (zip made, original quarantined)
// and restored from its zip.
TEST_F(SmartArchiveViewTest, RealEngineArchivesThenRestores)
{
    const fs::path folder = home.home() / "Documents" / "Old Project";
    SorrelTesting::writeFile(folder / "main.c", "int main() { return 0; }\n");
    auto deps = withFileSystemQuarantine();
    deps.archiveEngine =
        std::make_shared<SorrelOrganisation::DefaultArchiveEngine>(home.path() / "archive");
    auto environment = makeEnvironment(deps);
    // Handing over the candidate directly leaves the search and its age limit out, so a folder
    // written a moment ago will do. The 25 bytes are the length of main.c, newline included.
    environment->archiveCandidateSearch().setResult({{.id = Uuid::generate(),
                                                      .path = folder,
                                                      .displayName = "Old Project",
                                                      .sizeBytes = 25,
                                                      .lastModifiedAt = SorrelCore::now()}});
    SmartArchiveView view(*environment, platform);
    view.show();

    ASSERT_TRUE(modelOf(view).trigger(keyOf(environment->archiveCandidates()[0].id),
                                      SmartArchive::archiveAction));
    buttonWithText(*confirmation(view), QStringLiteral("Archive"))->click();
    // Both halves are needed: not archiving is also true before the work starts, and the entry
    // list shows that it has produced something.
    ASSERT_TRUE(StateTesting::waitUntil(
        [&] { return !environment->isArchiving() && !environment->archiveEntries().empty(); }));
    EXPECT_TRUE(environment->archiveCandidates().empty());
    EXPECT_FALSE(fs::exists(folder));
    ASSERT_EQ(environment->quarantineItems().size(), 1u);
    EXPECT_EQ(environment->quarantineItems()[0].categoryID, "smart-archive");
    EXPECT_EQ(titles(modelOf(view).rows()),
              (std::vector<QString>{QStringLiteral("# Archived"), QStringLiteral("Old Project")}));

    const ArchiveEntry entry = environment->archiveEntries()[0];
    EXPECT_TRUE(fs::exists(entry.archivePath));
    ASSERT_TRUE(modelOf(view).trigger(keyOf(entry.id), SmartArchive::restoreAction));
    ASSERT_TRUE(StateTesting::waitUntil([&] { return fs::exists(folder / "main.c"); }));
    EXPECT_EQ(SorrelTesting::readFile(folder / "main.c"), "int main() { return 0; }\n");
    // The zip and its entry stay after a restore.
    ASSERT_TRUE(StateTesting::waitUntil([&] { return modelOf(view).rowAt(1).actions[1].enabled; }));
    // The wait above also marks the end of the restore, as an entry's Restore button is off while
    // its own restore runs. Row 0 is the section title, so row 1 is the entry.
    EXPECT_TRUE(fs::exists(entry.archivePath));
    EXPECT_EQ(environment->archiveEntries().size(), 1u);
}
