/*
 * Checks the storage map screen, from its plain helper functions up to a live view driven by a
 * state object and an engine. The view tests share a fixture whose fake engine answers from a
 * table of folders and can hold one load at a gate, so a test can look at the screen in the middle
 * of a scan. What the fake reads is set before the state and the view are made, and entries are
 * read after waiting for a load to end. Two tests put the real engine over files in a temporary
 * home, and the last drives the list and its model alone.
 */
#include "SorrelApp/screens/StorageMapView.h"

#include "SorrelApp/screens/StorageTreemapView.h"
#include "SorrelApp/screens/kit/ElidedLabel.h"
#include "SorrelApp/screens/kit/InsetListView.h"
#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/tests/support/ScreenTesting.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "core/Errors.h"
#include "core/StorageBreakdownEntry.h"
#include "organisation/DefaultStorageMapEngine.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <map>

using namespace SorrelApp;
using SorrelCore::StorageBreakdownEntry;
namespace fs = std::filesystem;

namespace {

// Each call generates a new id, so two entries made for one path do not share an id.
StorageBreakdownEntry entry(const fs::path &path, std::int64_t size, bool isDirectory)
{
    return {SorrelCore::Uuid::generate(), path, size, isDirectory};
}

} // namespace

TEST(StorageMapTexts, ContentButtonAndBars)
{
    using enum StorageMapContent;
    // With no entries, loading decides between busy and nothingFound; once there are entries, the
    // mode decides between treemap and list.
    const struct
    {
        bool hasEntries, isLoading;
        StorageMapMode mode;
        StorageMapContent expected;
    } contents[] = {
        {false, true, StorageMapMode::treemap, busy},
        {false, false, StorageMapMode::list, nothingFound},
        {true, true, StorageMapMode::treemap, treemap}, // a reload keeps the entries shown
        {true, false, StorageMapMode::list, list},
    };
    for (const auto &c : contents)
        EXPECT_EQ(StorageMap::content(c.hasEntries, c.isLoading, c.mode), c.expected)
            << c.hasEntries << c.isLoading;
    EXPECT_EQ(StorageMap::rescanButtonText(true), "Scanning…");
    EXPECT_EQ(StorageMap::rescanButtonText(false), "Rescan");
    EXPECT_EQ(StorageMap::modeText(StorageMapMode::list), "List");
    EXPECT_EQ(StorageMap::modeText(StorageMapMode::treemap), "Treemap");

    // An empty list gives 1, but a list whose sizes are all 0 gives 0, so barFraction must cope
    // with a largest size of 0.
    EXPECT_EQ(StorageMap::largestSize({}), 1);
    EXPECT_EQ(StorageMap::largestSize({entry("/a", 0, false), entry("/b", 0, false)}), 0);
    EXPECT_EQ(StorageMap::largestSize({entry("/a", 5, false), entry("/b", 9, false)}), 9);
    // The fraction is size over largest, held between 0 and 1: 50 of 100 is 0.5, 200 of 100 stops
    // at 1.0 and -1 of 100 at 0.0. A largest of 0 gives 0.0 even for a size of 7, where a plain
    // division would give infinity.
    const struct
    {
        std::int64_t size, largest;
        double expected;
    } bars[] = {{50, 100, 0.5}, {100, 100, 1.0}, {0, 100, 0.0}, {0, 0, 0.0},
                {7, 0, 0.0},    {200, 100, 1.0}, {-1, 100, 0.0}};
    for (const auto &b : bars)
        EXPECT_DOUBLE_EQ(StorageMap::barFraction(b.size, b.largest), b.expected)
            << b.size << "/" << b.largest;
}

TEST(StorageMapTexts, NavigationOpensFoldersOnlyAndGoesBackInOrder)
{
    StorageMap::Navigation nav{.location = "/home/u", .history = {}};
    // A refused file must leave the history alone too, or Back would later step to the folder
    // already shown.
    EXPECT_FALSE(nav.open(entry("/home/u/file.txt", 1, false)));
    EXPECT_EQ(nav, (StorageMap::Navigation{.location = "/home/u", .history = {}}));
    // Each successful open keeps the folder it left, so two opens need two steps back, the latest
    // folder first.
    EXPECT_TRUE(nav.open(entry("/home/u/A", 1, true)));
    EXPECT_TRUE(nav.open(entry("/home/u/A/B", 1, true)));
    EXPECT_EQ(nav.location, "/home/u/A/B");
    EXPECT_TRUE(nav.goBack());
    EXPECT_EQ(nav.location, "/home/u/A");
    EXPECT_TRUE(nav.goBack());
    EXPECT_EQ(nav.location, "/home/u");
    EXPECT_TRUE(nav.history.empty());
    EXPECT_FALSE(nav.goBack());
}

class StorageMapViewTest : public StateTesting::StateTest
{
protected:
    // The fake engine answers from `folders`, keyed by path; a gate can hold a folder's load.
    void SetUp() override
    {
        // The callback reads `folders` and `held` without a lock while a load runs, so a test sets
        // both before anything can start a load and leaves them alone during one.
        fakes.storageMap->onBreakdown = [this](const fs::path &folder, const auto &,
                                               std::stop_token stop) {
            // The gate gets the stop token because a test may never open it: a load held there
            // then ends only by being stopped.
            if (held == folder)
                gate.pass(stop);
            // Asked after the gate, so a load stopped while it was held ends as cancelled and
            // returns no entries.
            if (stop.stop_requested())
                throw SorrelCore::CancellationError();
            // Uses find because operator[] would add the missing folder to the table. A folder not
            // in the table gives an empty listing, not an error.
            const auto found = folders.find(folder);
            return found == folders.end() ? std::vector<StorageBreakdownEntry>{} : found->second;
        };
    }

    std::map<fs::path, std::vector<StorageBreakdownEntry>> folders;
    // While empty it equals no path, so no load is held.
    std::optional<fs::path> held;
    StateTesting::Gate gate;
    FakePlatformServices platform;
};

TEST_F(StorageMapViewTest, LoadsTheHomeFolderThenOpensAFolderAndComesBack)
{
    const fs::path h = home.home();
    // Listed largest first, and the indexes below rely on it: 0 is Music, 1 is notes.txt.
    folders[h] = {entry(h / "Music", 300, true), entry(h / "notes.txt", 100, false)};
    folders[h / "Music"] = {entry(h / "Music" / "song.flac", 300, false)};
    held = h;
    const auto state = makeEnvironment();
    StorageMapView view(*state, platform);
    view.resize(900, 600);
    view.show();

    // A load that has reached the gate stays there until gate.open(), so the checks of the busy
    // screen cannot race with its end.
    ASSERT_TRUE(gate.waitForArrivals());
    EXPECT_EQ(view.shownContent(), StorageMapContent::busy);
    auto *rescan = view.findChild<QPushButton *>("rescanButton");
    EXPECT_EQ(rescan->text(), "Scanning…");
    EXPECT_FALSE(rescan->isEnabled());
    gate.open();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !state->isLoadingStorageBreakdown(); }));
    EXPECT_EQ(view.shownContent(), StorageMapContent::treemap);
    EXPECT_EQ(rescan->text(), "Rescan");
    EXPECT_TRUE(rescan->isEnabled());
    auto *back = view.findChild<QAbstractButton *>("backButton");
    EXPECT_TRUE(back->isHidden());
    auto *header = view.findChild<ScreenHeader *>();
    // Measured while Back is hidden, to compare with once it is shown.
    const int headerHeight = header->height();
    const int titleLeft = header->titleLabel()->mapTo(&view, QPoint()).x();

    // A file's tile does nothing; a folder's opens it, and the path changes at once.
    view.open(folders[h][1]);
    EXPECT_EQ(view.navigation().location, h);
    auto *treemap = view.findChild<StorageTreemapView *>("treemap");
    ASSERT_EQ(treemap->tiles().size(), 2U);
    // Tile 0 is Music, the larger entry with 300 against 100.
    treemap->activateTile(0);
    EXPECT_EQ(view.navigation().location, h / "Music");
    EXPECT_EQ(view.findChild<ElidedLabel *>("pathLabel")->fullText().toStdString(),
              (h / "Music").string());
    EXPECT_FALSE(back->isHidden());
    // "← Back" was indented from the title, and the header grew when it came, moving
    // everything under it.
    QApplication::processEvents();
    // Qt lays the header out again through posted events, so they are run before anything is
    // measured.
    EXPECT_EQ(header->height(), headerHeight);
    EXPECT_EQ(back->mapTo(&view, QPoint()).x(), titleLeft);
    // The count tells which listing has arrived: Music has one entry and home has two. The wait
    // after going back uses the same sign.
    ASSERT_TRUE(StateTesting::waitUntil([&] { return state->storageBreakdown().size() == 1U; }));
    EXPECT_EQ(state->storageBreakdownLocation(), h / "Music");

    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(view.navigation().location, h);
    EXPECT_TRUE(back->isHidden());
    QApplication::processEvents();
    EXPECT_EQ(header->height(), headerHeight);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return state->storageBreakdown().size() == 2U; }));

    // The list mode shows the same entries and reveals through the desktop, never opening.
    auto *listSegment = view.findChild<QPushButton *>("modeList");
    // Reads the colour from the button's palette, so the check needs no painted pixels.
    const auto tint = [](const QPushButton *segment) {
        return segment->palette().color(QPalette::ButtonText);
    };
    // The view is still in treemap mode, so the list segment has the colour of one not chosen.
    EXPECT_EQ(tint(listSegment), SorrelDesignSystem::SRColor::textSecondary.resolve());
    listSegment->click();
    EXPECT_EQ(view.shownContent(), StorageMapContent::list);
    // The chosen segment is tinted, the other not.
    EXPECT_EQ(tint(listSegment), SorrelDesignSystem::SRColor::accent.resolve());
    EXPECT_EQ(tint(view.findChild<QPushButton *>("modeTreemap")),
              SorrelDesignSystem::SRColor::textSecondary.resolve());
    auto *list = view.findChild<QListView *>("entryList");
    ASSERT_EQ(list->model()->rowCount(), 2);
    // Row 1 is notes.txt. visualRect answers in viewport coordinates, so the click is sent to the
    // viewport and not to the list itself.
    const QRect row = list->visualRect(list->model()->index(1, 0));
    // The spot comes from the delegate's own function, so the test holds no copy of the row's
    // layout.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      StorageMapListDelegate::revealRect(row).center());
    ASSERT_EQ(platform.revealed.size(), 1U);
    EXPECT_EQ(platform.revealed.front(), h / "notes.txt");
    EXPECT_EQ(view.navigation().location, h) << "a click on Reveal opens nothing";
}

// A Reveal that no file manager could show passed in silence.
TEST_F(StorageMapViewTest, ARevealThatShowsNothingSaysWhereTheEntryIs)
{
    const fs::path h = home.home();
    // The umlaut, the space and the ampersand would be changed by URL encoding or by escaping for
    // rich text; the alert is checked against the plain path.
    const fs::path file = h / "Räume & more" / "notes.txt";
    folders[h] = {entry(file, 100, false)};
    const auto state = makeEnvironment();
    const auto desktop = ScreenTesting::desktopThatOpensNothing(false);
    StorageMapView view(*state, *desktop);
    view.resize(900, 600);
    view.show();
    // The click needs row 0 to exist, so the entry has to arrive first.
    ASSERT_TRUE(StateTesting::waitUntil([&] { return state->storageBreakdown().size() == 1U; }));
    view.setMode(StorageMapMode::list);
    auto *list = view.findChild<QListView *>("entryList");
    const QRect row = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      StorageMapListDelegate::revealRect(row).center());
    ScreenTesting::expectLinkFailureAlert(view, "Couldn't show this in a file manager",
                                          QString::fromStdString(file.string()));
}

TEST_F(StorageMapViewTest, AnEmptyOrFailedLoadShowsNothingFoundInBothModes)
{
    // The table is empty, so the fake answers the home folder with no entries.
    const auto state = makeEnvironment();
    StorageMapView view(*state, platform);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !state->isLoadingStorageBreakdown(); }));
    EXPECT_EQ(view.shownContent(), StorageMapContent::nothingFound);
    view.setMode(StorageMapMode::list);
    EXPECT_EQ(view.shownContent(), StorageMapContent::nothingFound);
    // The mode is kept although the screen looks the same, because having no entries outweighs the
    // mode when the content is chosen.
    EXPECT_EQ(view.mode(), StorageMapMode::list);
}

TEST_F(StorageMapViewTest, AReturningScreenShowsTheFolderItsEntriesBelongTo)
{
    const fs::path music = home.home() / "Music";
    folders[music] = {entry(music / "song.flac", 300, false)};
    const auto state = makeEnvironment();
    bool loaded = false;
    // This load ends before any view exists, so the state already holds the entries of Music when
    // the view is made.
    state->loadStorageBreakdown(music, [&] { loaded = true; });
    ASSERT_TRUE(StateTesting::waitUntil([&] { return loaded; }));

    StorageMapView view(*state, platform);
    // The view starts from the folder of the listing held by the state. Starting from home would
    // put the wrong path above these entries.
    EXPECT_EQ(view.navigation().location, music);
    EXPECT_EQ(view.shownContent(), StorageMapContent::treemap);
    EXPECT_FALSE(state->isLoadingStorageBreakdown()) << "entries held: nothing loads on show";
}

TEST_F(StorageMapViewTest, LeavingTheScreenStopsItsFirstLoad)
{
    // No one opens the gate in this test, so only a stop can end the load.
    held = home.home();
    const auto state = makeEnvironment();
    {
        // The inner scope destroys the view while its load waits at the gate. The state outlives
        // it, so the checks below see what leaving did to the load.
        StorageMapView view(*state, platform);
        ASSERT_TRUE(gate.waitForArrivals());
    }
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !state->isLoadingStorageBreakdown(); }));
    EXPECT_TRUE(state->storageBreakdown().empty());
}

TEST_F(StorageMapViewTest, TheRealEngineMapsATemporaryHome)
{
    // 64 KiB against two bytes keeps Videos the larger whether sizes are counted by length or by
    // disk blocks, so the order is certain.
    SorrelTesting::writeFile(home.home() / "Videos" / "clip.mp4", std::string(64 * 1024, 'v'));
    SorrelTesting::writeFile(home.home() / "small.txt", "hi");
    // Keeps the fixture's other dependencies and swaps the engine alone, before they are moved
    // into the environment.
    AppEnvironment::Dependencies deps = dependencies();
    deps.storageMapEngine = std::make_shared<SorrelOrganisation::DefaultStorageMapEngine>();
    const auto state = makeEnvironment(std::move(deps));
    StorageMapView view(*state, platform);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !state->isLoadingStorageBreakdown(); }));
    // Asserted before front(), which is undefined on an empty vector.
    ASSERT_GE(state->storageBreakdown().size(), 2U);
    EXPECT_EQ(state->storageBreakdown().front().name(), "Videos") << "largest first";
    EXPECT_EQ(view.shownContent(), StorageMapContent::treemap);
}

// A folder may have hundreds of thousands of children: the treemap and the list show the state
// object's own list, not copies of it.
TEST_F(StorageMapViewTest, TheViewsShowTheStateObjectsListWithoutACopy)
{
    SorrelTesting::writeFile(home.home() / "a.txt", "a");
    SorrelTesting::writeFile(home.home() / "b" / "b.txt", "bb");
    AppEnvironment::Dependencies deps = dependencies();
    deps.storageMapEngine = std::make_shared<SorrelOrganisation::DefaultStorageMapEngine>();
    const auto state = makeEnvironment(std::move(deps));
    StorageMapView view(*state, platform);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !state->isLoadingStorageBreakdown(); }));
    ASSERT_EQ(state->storageBreakdown().size(), 2U);
    const auto *treemap = view.findChild<StorageTreemapView *>();
    const auto *list = view.findChild<QListView *>();
    ASSERT_NE(treemap, nullptr);
    ASSERT_NE(list, nullptr);
    // Compares addresses, not contents: a copy with equal entries would fail.
    EXPECT_EQ(&treemap->entries(), state->sharedStorageBreakdown().get());
    const auto *model = dynamic_cast<const StorageMapListModel *>(list->model());
    // Null would mean that the list shows some other model, such as a proxy placed in between.
    ASSERT_NE(model, nullptr);
    // Entry 0 lies at the very start of the shared vector, so the model reads the entries in
    // place.
    EXPECT_EQ(&model->entry(0), state->sharedStorageBreakdown()->data());
}

// The list took a row's size text for its key, and kept the keyboard on any row of the next
// listing whose size read the same.
TEST(StorageMapList, ANewListingKeepsNoRowOfTheSameSize)
{
    // Declared before the list so that it outlives it, since setModel does not take ownership.
    StorageMapListModel model;
    model.setEntries({entry("/home/u/Music", 8192, true), entry("/home/u/Photos", 4096, true)});
    InsetListView list;
    list.setModel(&model);
    list.setCurrentIndex(model.index(1));
    // Without a current row to begin with, the checks at the end would pass for a list that never
    // had one.
    ASSERT_EQ(list.currentIndex(), model.index(1));
    // The current row was Photos, row 1 with 4096. The new row 1 also has 4096 but another path,
    // so neither the size nor the row number may carry the keyboard's place over.
    model.setEntries(
        {entry("/home/u/Photos/2024", 8192, true), entry("/home/u/Photos/2025", 4096, true)});
    EXPECT_EQ(list.currentKey(), QString());
    EXPECT_FALSE(list.currentIndex().isValid());
}
