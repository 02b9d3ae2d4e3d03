#include "SorrelApp/screens/StorageTreemapView.h"
#include "core/StorageBreakdownEntry.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>

using namespace SorrelApp;
using SorrelCore::StorageBreakdownEntry;
namespace SR = SorrelDesignSystem;

namespace {

StorageBreakdownEntry entry(const char *name, std::int64_t size, bool directory = true)
{
    return {.id = SorrelCore::Uuid::generate(),
            .name = name,
            .path = std::filesystem::path("/home/ana") / name,
            .sizeBytes = size,
            .isDirectory = directory};
}

} // namespace

TEST(StorageTreemapTiles, LabelsNeedRoomAndColoursFollowTheName)
{
    const struct
    {
        QSize size;
        TreemapTileLabels labels;
    } cases[] = {
        {{44, 100}, {false, false}}, {{100, 28}, {false, false}}, {{45, 29}, {true, false}},
        {{60, 40}, {true, false}},   {{60, 44}, {true, false}},   {{60, 45}, {true, true}},
        {{60, 50}, {true, true}},    {{0, 0}, {false, false}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(treemapTileLabels(c.size), c.labels) << c.size.width() << "x" << c.size.height();

    const SR::DynamicColor *palette[] = {&SR::SRColor::accent, &SR::SRColor::info,
                                         &SR::SRColor::success, &SR::SRColor::warning,
                                         &SR::SRColor::danger};
    for (const char *name : {"", "Documents", "Library", "a", "\xff\xfe", "node_modules"}) {
        const SR::DynamicColor &token = treemapCellToken(name);
        EXPECT_EQ(&token, &treemapCellToken(std::string(name))) << name;
        EXPECT_NE(std::find(std::begin(palette), std::end(palette), &token), std::end(palette));
    }
    EXPECT_EQ(treemapTileToolTip(entry("Movies", 1'500'000'000)),
              QStringLiteral("Movies — 1.5 GB"));
}

TEST(StorageTreemapWidget, TilesHitTestingClicksKeysAndAccessibility)
{
    const std::vector<StorageBreakdownEntry> entries{entry("Movies", 6000), entry("empty", 0),
                                                     entry("Music", 3000),
                                                     entry("notes.txt", 1000, false)};
    StorageTreemapView view;
    std::vector<std::string> selected;
    view.setOnSelect([&](const StorageBreakdownEntry &chosen) { selected.push_back(chosen.name); });
    view.setEntries(entries);
    view.resize(400, 300);
    view.show();

    // The entry of size 0 has no tile; the others cover the widget.
    const auto &tiles = view.tiles();
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0].entry, 0u);
    EXPECT_EQ(tiles[1].entry, 2u);
    EXPECT_EQ(tiles[2].entry, 3u);
    int area = 0;
    for (const auto &tile : tiles) {
        EXPECT_TRUE(view.rect().contains(tile.rect));
        area += tile.rect.width() * tile.rect.height();
    }
    EXPECT_EQ(area, 400 * 300);
    EXPECT_EQ(view.entryAt(tiles[1].rect.center()), 2u);
    EXPECT_EQ(view.entryAt(QPoint(-5, 10)), std::nullopt);

    // A click selects the tile's entry, a file included.
    QTest::mouseClick(&view, Qt::LeftButton, {}, tiles[2].rect.center());
    QTest::mouseClick(&view, Qt::LeftButton, {}, tiles[0].rect.center());
    EXPECT_EQ(selected, (std::vector<std::string>{"notes.txt", "Movies"}));

    // The keyboard moves between tiles and selects the focused one.
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Home);
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(view.focusedTile(), 1u);
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_End);
    QTest::keyClick(&view, Qt::Key_Right);
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_EQ(selected, (std::vector<std::string>{"notes.txt", "Movies", "Music", "notes.txt"}));

    // Each tile is an accessible button named after its entry, which its action selects.
    QAccessibleInterface *map = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->childCount(), 3);
    QAccessibleInterface *music = map->child(1);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->text(QAccessible::Name), QStringLiteral("Music"));
    EXPECT_EQ(music->text(QAccessible::Value), QStringLiteral("3 KB"));
    EXPECT_EQ(music->role(), QAccessible::Button);
    EXPECT_EQ(map->indexOfChild(music), 1);
    ASSERT_NE(music->actionInterface(), nullptr);
    music->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(selected.back(), "Music");

    // New entries replace the tiles; a tile of a vanished entry is no longer valid.
    view.setEntries({entry("Only", 10)});
    EXPECT_EQ(view.tiles().size(), 1u);
    EXPECT_FALSE(music->isValid());
    EXPECT_EQ(map->childCount(), 1);
    EXPECT_FALSE(view.grab().isNull());
}

TEST(StorageTreemapWidget, DrawsNothingWithoutSizesOrRoom)
{
    const struct
    {
        const char *name;
        std::vector<StorageBreakdownEntry> entries;
        QSize size;
    } cases[] = {
        {"no entries", {}, {300, 200}},
        {"only sizes of zero or less", {entry("a", 0), entry("b", -3)}, {300, 200}},
        {"no room", {entry("a", 10)}, {0, 0}},
    };
    for (const auto &c : cases) {
        StorageTreemapView view;
        int selections = 0;
        view.setOnSelect([&](const StorageBreakdownEntry &) { ++selections; });
        view.setEntries(c.entries);
        view.resize(c.size);
        view.show();
        EXPECT_TRUE(view.tiles().empty()) << c.name;
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::keyClick(&view, Qt::Key_Return);
        EXPECT_EQ(selections, 0) << c.name;
        view.grab();
    }
}
