/*
 * Checks the duplicate-photos screen from the inside out: its texts and selection functions, the
 * geometry of a group's strip, keyboard and accessibility behaviour of the list, and finally the
 * whole view. The list tests fill a model directly and drive it with keys and clicks. The view
 * tests either set the search state by hand or run a scan through fakes, after which groups become
 * rows of tiles and the ticks feed the summary and the quarantine request. Tiles are addressed by
 * a pair of group row and position, and ticks are stored by tile key, so a test often translates
 * between the two.
 */
#include "SorrelApp/screens/DuplicatePhotosView.h"
#include "SorrelApp/screens/PhotoGroupList.h"
#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "SorrelApp/screens/kit/KeeperGroups.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ScanProgressBar.h"
#include "SorrelApp/screens/kit/SelectableList.h"
#include "SorrelApp/screens/tests/support/ScreenTesting.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "testing/EventWaits.h"

#include <gtest/gtest.h>

#include <fstream>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

using namespace SorrelApp;
using SorrelCore::OperationProgress;
using SorrelCore::PhotoMatchType;
using SorrelCore::PhotoSimilarityGroup;
using SorrelCore::ScanItem;
using SorrelCore::Uuid;

namespace {

// The folder matters only when a test writes real files for thumbnails; elsewhere the default path
// is just a label. The id is new on each call, so a test that needs it later must keep the item or
// read it back from the group.
ScanItem photo(const std::string &name, std::int64_t size,
               const std::filesystem::path &folder = "/home/ana/Pictures")
{
    ScanItem item;
    item.id = Uuid::generate();
    item.path = folder / name;
    item.displayName = name;
    item.sizeBytes = size;
    item.categoryID = "duplicate-photos";
    return item;
}

// A group of the photos, keeping the one at `keep`.
PhotoSimilarityGroup groupOf(std::vector<ScanItem> items, std::size_t keep = 0,
                             PhotoMatchType type = PhotoMatchType::similar)
{
    // Taken before the vector is moved from, since the order in which the arguments below are
    // evaluated is not fixed. `keep` counts in the order given, not in the order the tiles are
    // shown, and must be a valid index.
    const Uuid kept = items[keep].id;
    return PhotoSimilarityGroup(Uuid::generate(), std::move(items), type, kept);
}

std::vector<QString> tileNames(const PhotoGroupRow &row)
{
    std::vector<QString> names;
    for (const PhotoTile &tile : row.tiles)
        names.push_back(tile.name);
    return names;
}

// Groups of `counts[i]` tiles named "g<i>t<j>.jpg", the first of each the keeper; every other
// tile ticked.
void showGroups(PhotoGroupModel &model, const std::vector<int> &counts)
{
    std::vector<PhotoGroupRow> rows;
    QSet<QString> ticked;
    for (std::size_t g = 0; g < counts.size(); ++g) {
        // A count of 0 still adds a row, one without tiles, which the list has to cope with.
        PhotoGroupRow row{.key = QStringLiteral("group%1").arg(g),
                          .title = QStringLiteral("Similar photos — %1 photos").arg(counts[g])};
        for (int t = 0; t < counts[g]; ++t) {
            const QString name = QStringLiteral("g%1t%2.jpg").arg(g).arg(t);
            // Key and name are the same string, so a test can ask for the tick of "g1t1.jpg" by
            // the name it sees. The path leads to no file the tests write, so these tiles are used
            // without a loaded thumbnail.
            row.tiles.push_back(
                {.key = name,
                 .path = "/nowhere/" + name.toStdString(),
                 .name = name,
                 .size = QStringLiteral("1 KB"),
                 .keeper = t == 0,
                 .accessibleText = DuplicatePhotos::tileAccessibleText(name, t == 0)});
            if (t != 0)
                ticked.insert(name);
        }
        rows.push_back(std::move(row));
    }
    model.setGroups(std::move(rows));
    model.setChecked(std::move(ticked));
}

// A list of photo groups in an active window with the keyboard focus.
struct FocusedList
{
    // Declared before the list, which holds a pointer to it: members are built in this order and
    // destroyed in reverse, so the list does not outlive its model.
    PhotoGroupModel model;
    PhotoGroupList list{&model};

    explicit FocusedList(const std::vector<int> &counts)
    {
        // The rows are in place before the list is shown and focused, so a test begins with tiles
        // to move between.
        showGroups(model, counts);
        // Three tiles fit across, one group row down.
        list.resize(500, 320);
        // Key handling and the focused state depend on an active window. Activation may arrive
        // later, which is why tests that rely on it wait for the window first.
        list.show();
        list.activateWindow();
        list.setFocus();
    }
};

} // namespace

TEST(DuplicatePhotosTexts, ProgressLabel)
{
    // The label has the same three forms as on the files screen: a fixed text without progress, a
    // running count without totalUnits, and a fraction with it. Values are not clamped, so 7 of 5
    // stays, and the item label "IMG_1.jpg" is not shown.
    const struct
    {
        std::optional<OperationProgress> progress;
        QString text;
    } cases[] = {
        {std::nullopt, QStringLiteral("Enumerating photos…")},
        {OperationProgress{.unitsCompleted = 1}, QStringLiteral("1 photos enumerated")},
        {OperationProgress{.unitsCompleted = 12345, .currentItemLabel = "IMG_1.jpg"},
         QStringLiteral("12345 photos enumerated")},
        {OperationProgress{.unitsCompleted = 0, .totalUnits = 0},
         QStringLiteral("0 of 0 processed")},
        {OperationProgress{.unitsCompleted = 7, .totalUnits = 5},
         QStringLiteral("7 of 5 processed")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(photoProgressLabel(c.progress), c.text) << c.text.toStdString();
}

TEST(DuplicatePhotosTexts, HeadingsOfEveryMatchType)
{
    // The count is put in without plural handling, and a group may hold a single photo: the blurry
    // case expects "1 photos".
    const struct
    {
        PhotoMatchType type;
        std::size_t count;
        QString title;
    } cases[] = {
        {PhotoMatchType::exactDuplicate, 2, QStringLiteral("Exact duplicates — 2 photos")},
        {PhotoMatchType::similar, 3, QStringLiteral("Similar photos — 3 photos")},
        {PhotoMatchType::burst, 4, QStringLiteral("Burst photos — 4 photos")},
        {PhotoMatchType::screenshot, 2, QStringLiteral("Screenshots — 2 photos")},
        {PhotoMatchType::blurry, 1, QStringLiteral("Blurry — 1 photos")},
        {PhotoMatchType::lowQuality, 2, QStringLiteral("Low quality — 2 photos")},
    };
    for (const auto &c : cases) {
        std::vector<ScanItem> items;
        // At least one photo is needed in each case because groupOf reads items[0] as the keeper.
        for (std::size_t i = 0; i < c.count; ++i)
            items.push_back(photo("p" + std::to_string(i) + ".jpg", 10));
        EXPECT_EQ(DuplicatePhotos::groupTitle(groupOf(items, 0, c.type)), c.title)
            << c.title.toStdString();
    }
}

TEST(DuplicatePhotosTexts, CountsOrderSeedingAndDialog)
{
    // The keeper is the smallest file, so its tile comes last; equal sizes keep their order.
    const std::vector<PhotoSimilarityGroup> groups{
        groupOf({photo("keep.jpg", 1'000), photo("big.jpg", 3'000), photo("mid a.jpg", 2'000),
                 photo("mid b.jpg", 2'000)}),
        groupOf({photo("a.png", 500'000), photo("b.png", 500'000)}, 1,
                PhotoMatchType::exactDuplicate)};
    EXPECT_EQ(DuplicatePhotos::countLine({groups[1]}), QStringLiteral("1 groups — 1 MB total"));
    // The groups hold 8,000 and 1,000,000 bytes; the sum of 1,008,000 is still shown as 1 MB.
    EXPECT_EQ(DuplicatePhotos::countLine(groups), QStringLiteral("2 groups — 1 MB total"));

    // Rows are sorted copies for display. The groups keep their own order, so an index into
    // `tiles` and one into `items()` can mean different photos.
    const std::vector<PhotoGroupRow> rows = DuplicatePhotos::rows(groups);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, QStringLiteral("Similar photos — 4 photos"));
    EXPECT_EQ(tileNames(rows[0]),
              (std::vector<QString>{"big.jpg", "mid a.jpg", "mid b.jpg", "keep.jpg"}));
    EXPECT_EQ(tileNames(rows[1]), (std::vector<QString>{"a.png", "b.png"}));
    // The keeper flag travels with the photo: item 0 of the group has become tile 3.
    EXPECT_TRUE(rows[0].tiles[3].keeper);
    EXPECT_FALSE(rows[0].tiles[0].keeper);
    EXPECT_EQ(rows[0].tiles[0].size, QStringLiteral("3 KB"));
    EXPECT_EQ(rows[0].tiles[3].accessibleText,
              QStringLiteral("keep.jpg, recommended to keep, not selectable"));
    EXPECT_EQ(rows[0].tiles[0].accessibleText, QStringLiteral("Select big.jpg"));
    EXPECT_EQ(rows[0].key, rowKey(groups[0].id()));
    // Tile 0 is "big.jpg", which is item 1 of the group. The key comes from the photo's id, so
    // ticks and thumbnails can follow a photo whatever its position.
    EXPECT_EQ(rows[0].tiles[0].key, rowKey(groups[0].items()[1].id));

    const std::set<Uuid> seeded = seedAllButKeepers(groups);
    // The first group keeps item 0 and gives items 1 to 3; the second keeps item 1 and gives item
    // 0.
    EXPECT_EQ(seeded, (std::set<Uuid>{groups[0].items()[1].id, groups[0].items()[2].id,
                                      groups[0].items()[3].id, groups[1].items()[0].id}));
    EXPECT_EQ(idsOfGroups(groups), (std::vector<Uuid>{groups[0].id(), groups[1].id()}));

    // A keeper's id and an id of no photo never make a photo to move.
    const auto chosen = DuplicatePhotos::selectedPhotos(
        groups, {groups[1].items()[0].id, groups[0].items()[0].id, groups[1].items()[1].id,
                 groups[0].items()[2].id, Uuid::generate()});
    // Of the five ids, two belong to keepers and one to no photo. The two left come back in group
    // order, "mid a.jpg" before "a.png", although a set of ids has no such order.
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].displayName, "mid a.jpg");
    EXPECT_EQ(chosen[1].displayName, "a.png");

    EXPECT_EQ(DuplicatePhotos::confirmationTitle(1), QStringLiteral("Move 1 photo to quarantine?"));
    EXPECT_EQ(DuplicatePhotos::confirmationTitle(2),
              QStringLiteral("Move 2 photos to quarantine?"));
    EXPECT_EQ(DuplicatePhotos::confirmationTitle(0),
              QStringLiteral("Move 0 photos to quarantine?"));
    EXPECT_EQ(keepCopyMessage(2'000),
              QStringLiteral("The item marked KEEP in each group is never selected — at least one "
                             "copy always remains. 2 KB will be freed."));
}

TEST(PhotoGroupGeometryTest, TilesScrollWithinTheirStrip)
{
    // Fixed font heights make the expected pixels independent of the fonts and style of the
    // machine that runs the test.
    const PhotoRowMetrics metrics{.headline = 24, .caption = 17, .checkbox = 16};
    // With these metrics the sum is 8 + 24 + 8 + 140 + 63 + 4 + 6 + 8 = 261 px. The scroll
    // indicator's 6 px are part of the height even when the tiles fit, so rows do not change
    // height with their width.
    const int height = photoGroupHeight(metrics);
    // 8 + heading + 8 + thumbnail + three caption lines 4 apart + 4 + indicator + 8.
    EXPECT_EQ(height, 8 + 24 + 8 + 140 + 3 * (4 + 17) + 4 + 6 + 8);
    const struct
    {
        const char *name;
        int width;
        std::vector<bool> keepers;
        int offset;
        int expectedOffset;
        int maxOffset;
    } cases[] = {
        // Three tiles need 3 * 140 + 2 * 12 = 444 px; the row keeps 16 px at each side.
        {"fits", 476, {true, false, false}, 50, 0, 0},
        {"overflows by 100", 376, {false, true, false}, 60, 60, 100},
        {"scrolled past the end", 376, {false, false, true}, 500, 100, 100},
        {"scrolled before the start", 376, {false, false, true}, -5, 0, 100},
    };
    // The requested offset is clamped to 0..maxOffset. At width 376 the strip has 376 - 32 = 344
    // px for 444 px of tiles, so maxOffset is 100: 500 becomes 100 and -5 becomes 0. At 476 the
    // tiles fit exactly and the requested 50 becomes 0.
    for (const auto &c : cases) {
        // The row starts at y = 100 instead of 0, so a part placed without the row's own top is
        // found out.
        const QRect rect(0, 100, c.width, height);
        const PhotoGroupGeometry at = photoGroupGeometry(rect, metrics, c.keepers, c.offset);
        EXPECT_EQ(at.offset, c.expectedOffset) << c.name;
        EXPECT_EQ(at.maxOffset, c.maxOffset) << c.name;
        EXPECT_EQ(at.heading, QRect(16, 108, c.width - 32, 24)) << c.name;
        // 100 + 8 + 24 + 8 = 140: row top, margin, heading and the gap below it.
        EXPECT_EQ(at.strip.top(), 140) << c.name;
        ASSERT_EQ(at.tiles.size(), c.keepers.size()) << c.name;
        for (std::size_t i = 0; i < at.tiles.size(); ++i) {
            // Tiles are 140 px wide and 12 apart, a step of 152. Scrolled by 60, the three
            // thumbnails start at x = -44, 108 and 260: a tile outside the strip still gets its
            // geometry, so tile indexes stay aligned with the group.
            const PhotoTileGeometry &tile = at.tiles[i];
            EXPECT_EQ(tile.thumbnail,
                      QRect(16 + static_cast<int>(i) * 152 - c.expectedOffset, 140, 140, 140))
                << c.name;
            // The checkbox in the thumbnail's top trailing corner, 4 px in.
            EXPECT_EQ(tile.checkbox.topRight(), tile.thumbnail.topRight() + QPoint(-4, 4))
                << c.name;
            EXPECT_EQ(tile.keep.isEmpty(), !c.keepers[i]) << c.name;
            // Every tile leaves the KEEP line, so the names line up across the strip (they
            // did not when one tile carried KEEP).
            EXPECT_EQ(tile.name.top(), 140 + 140 + 4 + 17 + 4) << c.name;
            EXPECT_EQ(tile.size.top(), tile.name.top() + 17 + 4) << c.name;
        }
        // Track and thumb exist only where there is something to scroll.
        EXPECT_EQ(at.track.isEmpty(), c.maxOffset == 0) << c.name;
        if (c.maxOffset > 0) {
            EXPECT_TRUE(at.track.contains(at.thumb)) << c.name;
            // Dragging the thumb to either end of the track reaches either end of the strip.
            EXPECT_EQ(stripOffsetForThumbAt(at, at.track.left()), 0) << c.name;
            // QRect::right() is the last pixel inside the rectangle, one less than left + width,
            // so the 1 gives the track's real end.
            EXPECT_EQ(stripOffsetForThumbAt(at, at.track.right() + 1), c.maxOffset) << c.name;
        }
    }
}

TEST(PhotoGroupListKeyboard, MovesSkipGroupsWithoutTiles)
{
    // {-1, -1} stands for no tile, the answer whenever no group has one. A vertical move keeps the
    // column where it can: from tile 2 of the first group, down passes the empty group and lands
    // on tile 1, the last of two. A start position outside the counts is taken as {0, 0}, so right
    // gives {0, 1}.
    const struct
    {
        const char *name;
        std::vector<int> counts;
        std::pair<int, int> from;
        PhotoTileMove move;
        std::pair<int, int> to;
    } cases[] = {
        {"no groups", {}, {-1, -1}, PhotoTileMove::right, {-1, -1}},
        {"no tiles", {0, 0}, {0, 0}, PhotoTileMove::down, {-1, -1}},
        {"down over an empty group", {3, 0, 2}, {0, 2}, PhotoTileMove::down, {2, 1}},
        {"up over an empty group", {3, 0, 2}, {2, 1}, PhotoTileMove::up, {0, 1}},
        {"list's end skips empty groups", {2, 3, 0}, {0, 0}, PhotoTileMove::listEnd, {1, 2}},
        {"list's start skips empty groups", {0, 2}, {1, 1}, PhotoTileMove::listStart, {1, 0}},
        {"a tile no longer listed moves from the first",
         {2, 2},
         {5, 0},
         PhotoTileMove::right,
         {0, 1}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(movedPhotoTile(c.counts, c.from, c.move), c.to) << c.name;
}

TEST(PhotoGroupListKeyboard, KeysMoveTheCurrentTileAndKeepItInView)
{
    // The uneven lengths make vertical moves shorten the column: from tile 4 of the first group,
    // down reaches tile 1 of a two-tile strip.
    FocusedList fixture({5, 2, 4, 3});
    PhotoGroupList &list = fixture.list;
    // Without this wait the focus check below could run before the window system has activated the
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    ASSERT_TRUE(list.hasFocus());
    using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
    constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
    // Each case lists its keys from tile {0, 0} and the tile they end on. Six presses of Right in
    // a five-tile strip stop at 4 without wrapping or moving on to the next group.
    const struct
    {
        const char *name;
        Keys keys;
        std::pair<int, int> current;
    } cases[] = {
        {"at first, the first tile", {}, {0, 0}},
        {"right along the strip", {{Qt::Key_Right, none}, {Qt::Key_Right, none}}, {0, 2}},
        {"left stops at the strip's start", {{Qt::Key_Left, none}}, {0, 0}},
        {"right stops at the strip's end, scrolled into view",
         Keys(6, {Qt::Key_Right, none}),
         {0, 4}},
        {"down keeps the column the next group has",
         {{Qt::Key_Right, none}, {Qt::Key_Down, none}},
         {1, 1}},
        {"down from beyond a shorter strip takes its last tile",
         {{Qt::Key_End, none}, {Qt::Key_Down, none}},
         {1, 1}},
        {"up stops at the first group", {{Qt::Key_Right, none}, {Qt::Key_Up, none}}, {0, 1}},
        {"end and home within the strip",
         {{Qt::Key_Down, none}, {Qt::Key_Down, none}, {Qt::Key_End, none}},
         {2, 3}},
        {"home after end",
         {{Qt::Key_Down, none}, {Qt::Key_End, none}, {Qt::Key_Home, none}},
         {1, 0}},
        {"ctrl+end to the list's last tile, down stops there",
         {{Qt::Key_End, Qt::ControlModifier}, {Qt::Key_Down, none}},
         {3, 2}},
        {"up from the last group",
         {{Qt::Key_End, Qt::ControlModifier}, {Qt::Key_Up, none}},
         {2, 2}},
        {"ctrl+home back to the first tile",
         {{Qt::Key_Down, none}, {Qt::Key_Right, none}, {Qt::Key_Home, Qt::ControlModifier}},
         {0, 0}},
    };
    for (const auto &c : cases) {
        // The cases share one list, so the previous case's tile has to be reset; its scroll
        // positions may still be in effect when the keys arrive.
        list.setCurrentTile(0, 0);
        for (const auto &[key, modifiers] : c.keys)
            QTest::keyClick(&list, key, modifiers);
        EXPECT_EQ(list.currentTile(), c.current) << c.name;
        const auto [row, tile] = list.currentTile();
        // Ends the test before a -1 is turned into a huge index in the cast below.
        ASSERT_GE(row, 0) << c.name;
        // The whole tile is in view: its row in the viewport, its thumbnail within the strip.
        EXPECT_TRUE(list.viewport()->rect().contains(list.visualRect(fixture.model.index(row))))
            << c.name;
        // Read after the keys, because the strip's scroll offset is part of the result.
        // Unscrolled, tile 4 would start at 16 + 4 * 152 = 624, outside a list 500 px wide.
        const PhotoGroupGeometry parts = list.rowGeometry(row);
        EXPECT_TRUE(parts.strip.contains(parts.tiles[static_cast<std::size_t>(tile)].thumbnail))
            << c.name;
    }
}

TEST(PhotoGroupListKeyboard, SpaceTicksTheCurrentTileButNeverTheKeeper)
{
    FocusedList fixture({3, 2});
    PhotoGroupList &list = fixture.list;
    // Created after the fixture has set its ticks, so the spy counts just the changes made by this
    // test.
    QSignalSpy changes(&fixture.model, &PhotoGroupModel::checkedChanged);
    const auto ticked = [&](const char *key) {
        return fixture.model.checked().contains(QString::fromLatin1(key));
    };

    // The current tile is {0, 0}, its group's keeper: Space neither ticks it nor emits a signal.
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_FALSE(ticked("g0t0.jpg"));
    EXPECT_EQ(changes.count(), 0);

    // Down and Right lead to {1, 1}, which showGroups has ticked. The first Space therefore
    // unticks it and the second ticks it again.
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Right);
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_FALSE(ticked("g1t1.jpg"));
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_TRUE(ticked("g1t1.jpg"));
    // An assertion that stops the test, since the lines below index both signals. Each signal
    // carries the tile's key and its new state.
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes[0], (QVariantList{QStringLiteral("g1t1.jpg"), false}));
    EXPECT_EQ(changes[1], (QVariantList{QStringLiteral("g1t1.jpg"), true}));

    // A click on a checkbox still ticks, and makes its tile the current one.
    const PhotoTileGeometry box = list.rowGeometry(0).tiles[2];
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box.checkbox.center());
    EXPECT_FALSE(ticked("g0t2.jpg"));
    EXPECT_EQ(list.currentTile(), (std::pair{0, 2}));
}

TEST(PhotoGroupListKeyboard, TheCurrentTileIsTheAccessibleFocusChild)
{
    FocusedList fixture({3, 2});
    PhotoGroupList &list = fixture.list;
    // The tile's focused state is checked below and needs the list to have real focus in an active
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    QAccessibleInterface *group = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(group, nullptr);
    // The children are the tiles of both groups, 3 + 2 = 5, in one flat sequence; the groups
    // themselves are no children.
    EXPECT_EQ(group->childCount(), 5);

    const struct
    {
        const char *name;
        std::pair<int, int> tile;
        QString label;
        bool checked;
        bool keeper;
    } cases[] = {
        {"keeper",
         {0, 0},
         QStringLiteral("g0t0.jpg, recommended to keep, not selectable"),
         false,
         true},
        {"ticked photo", {0, 2}, QStringLiteral("Select g0t2.jpg"), true, false},
        {"second group's photo", {1, 1}, QStringLiteral("Select g1t1.jpg"), true, false},
    };
    for (const auto &c : cases) {
        // Moving the current tile is what changes the focus child. The list widget keeps the
        // keyboard focus throughout, and the tile is no widget of its own.
        list.setCurrentTile(c.tile.first, c.tile.second);
        QAccessibleInterface *tile = group->focusChild();
        ASSERT_NE(tile, nullptr) << c.name;
        EXPECT_EQ(tile->text(QAccessible::Name), c.label) << c.name;
        EXPECT_EQ(tile->role(), QAccessible::CheckBox) << c.name;
        // Holds for the keeper as well: it is presented as a checkbox that is disabled, not as a
        // different kind of element.
        EXPECT_TRUE(tile->state().checkable) << c.name;
        EXPECT_TRUE(tile->state().focused) << c.name;
        EXPECT_EQ(tile->state().checked, c.checked) << c.name;
        EXPECT_EQ(tile->state().disabled, c.keeper) << c.name;
        // The child index and the model's flat tile number must agree, or assistive technology
        // would be led to another tile.
        EXPECT_EQ(group->indexOfChild(tile), fixture.model.tileNumber(c.tile.first, c.tile.second))
            << c.name;
        EXPECT_EQ(tile->parent(), group) << c.name;

        // Its toggle action ticks as Space does; the keeper has none.
        ASSERT_NE(tile->actionInterface(), nullptr) << c.name;
        EXPECT_EQ(tile->actionInterface()->actionNames().isEmpty(), c.keeper) << c.name;
        // Called for the keeper too, although its list of actions is empty, to make sure that
        // asking for the action anyway changes nothing.
        tile->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        // The inequality flips `checked` for a photo and leaves it for the keeper: true != true
        // gives false for a ticked photo, false != false gives false for the keeper.
        EXPECT_EQ(tile->state().checked, c.checked != !c.keeper) << c.name;
        // Space undoes the action on a photo and does nothing on the keeper, so both routes work
        // on the same tick and each case ends as it began.
        QTest::keyClick(&list, Qt::Key_Space);
        EXPECT_EQ(tile->state().checked, c.checked) << c.name;
    }
}

namespace {

class DuplicatePhotosViewTest : public StateTesting::StateTest
{
protected:
    // Borrowed pointers: the view owns the widgets, so a Parts must not be used after its view is
    // gone. A widget that was not found stays null.
    struct Parts
    {
        QPushButton *scan = nullptr;
        QLabel *countLine = nullptr;
        QStackedWidget *stack = nullptr;
        EmptyOrBusyBlock *empty = nullptr;
        PhotoGroupList *list = nullptr;
        QLabel *summary = nullptr;
        QPushButton *quarantine = nullptr;
    };

    // Apart from the stack and the empty block, found by type alone, the lookups rely on object
    // names; renaming one in the view leaves its pointer null here.
    static Parts partsOf(DuplicatePhotosView &view)
    {
        Parts parts;
        parts.scan = view.findChild<QPushButton *>(QStringLiteral("scanButton"));
        parts.countLine = view.findChild<QLabel *>(QStringLiteral("countLine"));
        parts.stack = view.findChild<QStackedWidget *>();
        parts.empty = view.findChild<EmptyOrBusyBlock *>();
        parts.list = view.findChild<PhotoGroupList *>(QStringLiteral("groupList"));
        parts.summary = view.findChild<QLabel *>(QStringLiteral("selectionSummary"));
        parts.quarantine = view.findChild<QPushButton *>(QStringLiteral("quarantineButton"));
        return parts;
    }

    // Clicks the checkbox of the tile `key` where it is drawn now.
    static void clickCheckbox(PhotoGroupList &list, const QString &key)
    {
        const auto [row, tile] = list.photoModel()->tileOf(key);
        // A key that is not listed gives a negative row. The assertion ends only this helper, not
        // the calling test, and compiles only because the helper returns void.
        ASSERT_GE(row, 0);
        const QPoint centre =
            list.rowGeometry(row).tiles[static_cast<std::size_t>(tile)].checkbox.center();
        // The click goes to the viewport, since a scroll area's content receives mouse events
        // there and the row geometry is used in its coordinates.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centre);
    }

    void writePhoto(const std::filesystem::path &file, QSize size)
    {
        // A new QImage has undefined pixels, so the loops below set each one. Format_RGB32 stores
        // a pixel as one 32-bit QRgb, which is what makes the cast of the scan line valid.
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            // A gradient from left to right and from top to bottom; at x = 800 of 1600 the red
            // value is 800 * 255 / 1600 = 127.
            for (int x = 0; x < size.width(); ++x)
                line[x] = qRgb(x * 255 / size.width(), y * 255 / size.height(), 90);
        }
        // Saving does not create missing folders, so this has to come first.
        std::filesystem::create_directories(file.parent_path());
        ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "JPEG", 80));
    }
};

} // namespace

// The state is written into the environment before the view is built, so this checks what a new
// view makes of an existing state, with no search running and nothing to wait for. Existing groups
// win over a running search: a rescan changes the button but leaves the list on screen.
TEST_F(DuplicatePhotosViewTest, ShowsTheStateOfTheSearch)
{
    enum class Shown { empty, busy, groups };
    const auto twoPhotos = [] {
        return std::vector{groupOf({photo("a.jpg", 1'000'000), photo("b.jpg", 1'000'000)})};
    };
    const struct
    {
        const char *name;
        std::vector<PhotoSimilarityGroup> groups;
        bool isFinding;
        std::optional<OperationProgress> progress;
        Shown shown;
        QString button;
        QString text; // the empty message, the progress status or the count line
    } cases[] = {
        {"never scanned",
         {},
         false,
         std::nullopt,
         Shown::empty,
         QStringLiteral("Scan"),
         QStringLiteral("No duplicate photos found yet — run a scan")},
        {"first search, nothing reported",
         {},
         true,
         std::nullopt,
         Shown::busy,
         QStringLiteral("Scanning…"),
         QStringLiteral("Enumerating photos…")},
        {"first search, counting",
         {},
         true,
         OperationProgress{.unitsCompleted = 3},
         Shown::busy,
         QStringLiteral("Scanning…"),
         QStringLiteral("3 photos enumerated")},
        {"first search, comparing",
         {},
         true,
         OperationProgress{.unitsCompleted = 2, .totalUnits = 8},
         Shown::busy,
         QStringLiteral("Scanning…"),
         QStringLiteral("2 of 8 processed")},
        {"results", twoPhotos(), false, std::nullopt, Shown::groups, QStringLiteral("Rescan"),
         QStringLiteral("1 groups — 2 MB total")},
        {"rescan over results", twoPhotos(), true, OperationProgress{.unitsCompleted = 3},
         Shown::groups, QStringLiteral("Scanning…"), QStringLiteral("1 groups — 2 MB total")},
    };
    for (const auto &c : cases) {
        // Each case gets its own environment, so no groups, busy flag or progress carry over from
        // the one before.
        auto environment = makeEnvironment();
        environment->duplicatePhotoSearch().setResult(c.groups);
        environment->duplicatePhotoSearch().setBusy(c.isFinding);
        environment->duplicatePhotoSearch().setProgress(c.progress);
        DuplicatePhotosView view(*environment);
        view.resize(900, 600);
        const Parts parts = partsOf(view);
        ASSERT_TRUE(parts.scan && parts.countLine && parts.stack && parts.empty && parts.list &&
                    parts.summary)
            << c.name;
        EXPECT_EQ(view.windowTitle(), QStringLiteral("Duplicate Photos")) << c.name;
        EXPECT_EQ(parts.scan->text(), c.button) << c.name;
        // The button is disabled by a running search alone, also when older results are still
        // shown.
        EXPECT_EQ(parts.scan->isEnabled(), !c.isFinding) << c.name;
        switch (c.shown) {
        case Shown::empty:
            EXPECT_EQ(parts.stack->currentWidget(), parts.empty) << c.name;
            EXPECT_FALSE(parts.empty->isBusy()) << c.name;
            EXPECT_EQ(parts.empty->textLabel()->text(), c.text) << c.name;
            EXPECT_EQ(parts.empty->symbol()->symbolName(),
                      QStringLiteral("photo.on.rectangle.angled"))
                << c.name;
            // isHidden() is used because the view is never shown here: isVisible() would be false
            // for each child, whether or not the view had hidden it.
            EXPECT_TRUE(parts.countLine->isHidden()) << c.name;
            break;
        case Shown::busy:
            // The empty message and the progress share one block and one page of the stack, so
            // isBusy() has to tell them apart.
            EXPECT_EQ(parts.stack->currentWidget(), parts.empty) << c.name;
            EXPECT_TRUE(parts.empty->isBusy()) << c.name;
            EXPECT_EQ(parts.empty->progressBar()->statusLabel(), c.text) << c.name;
            EXPECT_TRUE(parts.countLine->isHidden()) << c.name;
            break;
        case Shown::groups:
            EXPECT_NE(parts.stack->currentWidget(), parts.empty) << c.name;
            // The list is looked for below the current page, so the page may wrap it together with
            // other widgets.
            EXPECT_TRUE(parts.stack->currentWidget()->isAncestorOf(parts.list)) << c.name;
            EXPECT_FALSE(parts.countLine->isHidden()) << c.name;
            EXPECT_EQ(parts.countLine->text(), c.text) << c.name;
            // One of two photos is the keeper, which leaves one ticked photo of 1,000,000 bytes.
            EXPECT_EQ(parts.summary->text(), QStringLiteral("1 selected — 1 MB")) << c.name;
            break;
        }
    }
}

// Runs one session from scan to failed quarantine, with real image files so that thumbnails load.
// The first group has a keeper, a good photo, a file that cannot be decoded and a photo the
// quarantine refuses; the second adds a refusal in another group.
TEST_F(DuplicatePhotosViewTest, SeedsTicksLoadsThumbnailsAndReseedsAfterAQuarantineWithFailures)
{
    const std::filesystem::path pictures = home.home() / "Pictures";
    writePhoto(pictures / "beach.jpg", {1600, 1200});
    writePhoto(pictures / "beach edit.jpg", {1200, 900});
    // Needs the folder made by writePhoto above. The temporary stream is closed at the end of the
    // statement, so the content is on disk before the scan begins.
    std::ofstream(pictures / "beach broken.jpg") << "\xFF\xD8\xFF\xE0 not a photo at all";
    // Kept as variables because their ids are compared later. The four sizes differ, which fixes
    // the tile order.
    const ScanItem keeper = photo("beach.jpg", 300'000, pictures);
    const ScanItem edit = photo("beach edit.jpg", 200'000, pictures);
    const ScanItem broken = photo("beach broken.jpg", 400'000, pictures);
    const ScanItem stuck = photo("stuck.jpg", 100'000, pictures);
    // The second group's photos are made inside the call, so their ids are not known out here and
    // are read back through environment->photoGroups().
    fakes.photos->onFind = [&](const auto &, const StateTesting::ProgressFn &, std::stop_token) {
        return std::vector<PhotoSimilarityGroup>{
            groupOf({keeper, edit, broken, stuck}),
            groupOf({photo("x.png", 50), photo("y.png", 50)}, 1, PhotoMatchType::exactDuplicate)};
    };
    // A predicate instead of a single name, as one photo in each group has to fail.
    fakes.quarantine->onQuarantine = ScreenTesting::quarantineRefusing(
        [](const ScanItem &offered) {
            return offered.displayName == "stuck.jpg" || offered.displayName == "x.png";
        },
        "fileNotFound");
    auto environment = makeEnvironment();
    DuplicatePhotosView view(*environment);
    view.resize(1000, 700);
    view.show();
    const Parts parts = partsOf(view);
    parts.scan->click();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !environment->isFindingDuplicatePhotos(); }));

    // Every photo but the keepers ticked; the keeper's tile comes after the larger ones.
    PhotoGroupModel *model = parts.list->photoModel();
    ASSERT_EQ(model->rowCount(), 2);
    // By size: 400,000, 300,000, 200,000 and 100,000 bytes, with the keeper in second place.
    EXPECT_EQ(tileNames(model->groupAt(0)), (std::vector<QString>{"beach broken.jpg", "beach.jpg",
                                                                  "beach edit.jpg", "stuck.jpg"}));
    // In the second group y.png is the keeper, so item 0, x.png, is the one ticked.
    EXPECT_EQ(view.selectedIDs(), (std::set<Uuid>{edit.id, broken.id, stuck.id,
                                                  environment->photoGroups()[1].items()[0].id}));
    // 200,000 + 400,000 + 100,000 + 50 = 700,050 bytes, shown as 700 KB.
    EXPECT_EQ(parts.summary->text(), QStringLiteral("4 selected — 700 KB"));

    // The tiles on screen ask for their thumbnails: the photo is drawn, the broken file keeps
    // its placeholder.
    const QString keeperKey = rowKey(keeper.id);
    const QString brokenKey = rowKey(broken.id);
    // Thumbnails arrive after the search has ended, so the states are waited for; checking at once
    // could still find them pending.
    SORREL_WAIT_EQ(model->thumbnailState(keeperKey), PhotoGroupModel::Thumbnail::loaded,
                   SorrelTesting::eventWaitMs);
    SORREL_WAIT_EQ(model->thumbnailState(brokenKey), PhotoGroupModel::Thumbnail::failed,
                   SorrelTesting::eventWaitMs);
    // The 1600 x 1200 photo comes back as a square that fills the tile.
    EXPECT_EQ(model->thumbnail(keeperKey).size(), QSize(photoTileSide, photoTileSide));
    EXPECT_TRUE(model->thumbnail(brokenKey).isNull());

    // The keeper's checkbox does nothing; another one unticks.
    clickCheckbox(*parts.list, keeperKey);
    // The keeper was not selected before the click either, so this shows that a click does not add
    // it.
    EXPECT_FALSE(view.selectedIDs().contains(keeper.id));
    // Tile 1 of the first row is the keeper, and the model refuses the tick here as well.
    EXPECT_FALSE(model->setTileChecked(0, 1, true));
    clickCheckbox(*parts.list, rowKey(edit.id));
    EXPECT_FALSE(view.selectedIDs().contains(edit.id));
    // Without the 200,000 bytes of "beach edit.jpg" 500,050 remain. The dialog below is given this
    // exact sum, not the rounded text.
    EXPECT_EQ(parts.summary->text(), QStringLiteral("3 selected — 500 KB"));

    parts.quarantine->click();
    auto *confirmation = view.findChild<QMessageBox *>(QStringLiteral("quarantineConfirmation"));
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), QStringLiteral("Move 3 photos to quarantine?"));
    EXPECT_EQ(confirmation->informativeText(), keepCopyMessage(500'050));
    buttonWithText(*confirmation, QStringLiteral("Quarantine"))->click();

    QMessageBox *alert = ScreenTesting::waitForFailureAlert(view);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Some items couldn't be quarantined"));
    // One line for each refused photo, in the order of the groups.
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("stuck.jpg: fileNotFound\nx.png: fileNotFound"));
    // The moved photo is gone; the failed ones stay and, with the groups rebuilt, every photo
    // but the keepers is ticked again, the one unticked by hand too.
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(tileNames(model->groupAt(0)),
              (std::vector<QString>{"beach.jpg", "beach edit.jpg", "stuck.jpg"}));
    // Only "beach broken.jpg" has left. "beach edit.jpg" is back among the ticked photos, and
    // x.png keeps its place as item 0 because its group lost nothing.
    EXPECT_EQ(view.selectedIDs(),
              (std::set<Uuid>{edit.id, stuck.id, environment->photoGroups()[1].items()[0].id}));
    // 200,000 + 100,000 + 50 = 300,050 bytes.
    EXPECT_EQ(parts.summary->text(), QStringLiteral("3 selected — 300 KB"));
    // Thumbnails of the photos still listed are kept.
    EXPECT_EQ(model->thumbnailState(keeperKey), PhotoGroupModel::Thumbnail::loaded);
    // The alert is closed before the view goes out of scope, so the test does not end with a
    // dialog still open.
    EXPECT_TRUE(ScreenTesting::closeAlert(*alert));
}
