/*
 * Checks the treemap widget and the free functions that choose a tile's labels, colours and
 * tooltip. The widget tests give a view its entries and a size, then read its tiles, each of which
 * pairs a rectangle with the index of an entry. Clicks, keys and accessible actions all end in the
 * one select callback, so what it collects shows whether they agree. The last test renders the
 * widget into an image and compares it, pixel by pixel, with a rounded rectangle drawn directly.
 */
#include "SorrelApp/screens/StorageTreemapView.h"
#include "core/StorageBreakdownEntry.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPainter>
#include <QTest>
#include <QtMath>

using namespace SorrelApp;
using SorrelCore::StorageBreakdownEntry;
namespace SR = SorrelDesignSystem;

namespace {

// The path is only put together, not looked up on disk. Entries are folders unless a test says
// otherwise.
StorageBreakdownEntry entry(const char *name, std::int64_t size, bool directory = true)
{
    return {SorrelCore::Uuid::generate(), std::filesystem::path("/home/ana") / name, size,
            directory};
}

} // namespace

TEST(StorageTreemapTiles, LabelsNeedRoomAndColoursFollowTheName)
{
    // The rows stand on both sides of each limit. A width of 44 or a height of 28 gives no label
    // however long the other side is, and 45 by 29 gives the first. At 60 wide, a height of 44
    // still has the first alone and 45 adds the second.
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

    // Holds pointers because the tokens are compared by address: the function must return one of
    // these very objects, not an equal colour.
    const SR::DynamicColor *palette[] = {&SR::SRColor::accent, &SR::SRColor::info,
                                         &SR::SRColor::success, &SR::SRColor::warning,
                                         &SR::SRColor::danger};
    // The empty name and the bytes that are not valid UTF-8 must get a palette colour like any
    // other, since a file name on disk need not be valid text.
    for (const char *name : {"", "Documents", "Library", "a", "\xff\xfe", "node_modules"}) {
        const SR::DynamicColor &token = treemapCellToken(name);
        // The same text in a separate string must give the same token, so a folder keeps its
        // colour from one listing to the next.
        EXPECT_EQ(&token, &treemapCellToken(std::string(name))) << name;
        EXPECT_NE(std::find(std::begin(palette), std::end(palette), &token), std::end(palette));
    }
    // Sizes are shown in decimal units: 1,500,000,000 bytes read as 1.5 GB, where powers of 1024
    // would give about 1.4.
    EXPECT_EQ(treemapTileToolTip(entry("Movies", 1'500'000'000)),
              QStringLiteral("Movies — 1.5 GB"));
}

TEST(StorageTreemapWidget, TilesHitTestingClicksKeysAndAccessibility)
{
    // The entry of size 0 stands between the others so that tile and entry numbers part: tile 1 is
    // entry 2, Music.
    const std::vector<StorageBreakdownEntry> entries{entry("Movies", 6000), entry("empty", 0),
                                                     entry("Music", 3000),
                                                     entry("notes.txt", 1000, false)};
    StorageTreemapView view;
    // Never cleared, so each later check lists the earlier selections as well.
    std::vector<std::string> selected;
    view.setOnSelect(
        [&](const StorageBreakdownEntry &chosen) { selected.emplace_back(chosen.name()); });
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
    // The total must be exactly 120,000, so rounding the tile edges may not lose a strip of pixels
    // or count one twice.
    EXPECT_EQ(area, 400 * 300);
    // The answer is the index of the entry, not of the tile, and a point outside the widget has
    // none.
    EXPECT_EQ(view.entryAt(tiles[1].rect.center()), 2u);
    EXPECT_EQ(view.entryAt(QPoint(-5, 10)), std::nullopt);

    // A click selects the tile's entry, a file included.
    QTest::mouseClick(&view, Qt::LeftButton, {}, tiles[2].rect.center());
    QTest::mouseClick(&view, Qt::LeftButton, {}, tiles[0].rect.center());
    EXPECT_EQ(selected, (std::vector<std::string>{"notes.txt", "Movies"}));

    // The keyboard moves between tiles and selects the focused one.
    view.setFocus();
    // Home goes to tile 0 and Right to tile 1, so Return selects Music. End goes to the last tile,
    // where a further Right stays put, and Space selects notes.txt.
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
    // The children are the tiles, not the four entries, so child 1 is Music.
    ASSERT_EQ(map->childCount(), 3);
    QAccessibleInterface *music = map->child(1);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->text(QAccessible::Name), QStringLiteral("Music"));
    EXPECT_EQ(music->text(QAccessible::Value), QStringLiteral("3 KB"));
    EXPECT_EQ(music->role(), QAccessible::Button);
    EXPECT_EQ(map->indexOfChild(music), 1);
    ASSERT_NE(music->actionInterface(), nullptr);
    // Assistive tools press a tile through this call, which must reach the same callback as a
    // click.
    music->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(selected.back(), "Music");

    // New entries replace the tiles; a tile of a vanished entry is no longer valid.
    view.setEntries({entry("Only", 10)});
    EXPECT_EQ(view.tiles().size(), 1u);
    // A client may keep the interface after its tile is gone, so the object must still be there to
    // answer that it is not valid.
    EXPECT_FALSE(music->isValid());
    EXPECT_EQ(map->childCount(), 1);
    // grab() paints the widget, so the replaced tiles are drawn once too.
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
        // In the first two cases this point is inside the widget with no tile under it; in the
        // last it is outside the empty widget.
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
        // With no tiles there is no focused entry to select, and the key must not reach into an
        // empty list.
        QTest::keyClick(&view, Qt::Key_Return);
        EXPECT_EQ(selections, 0) << c.name;
        // The picture is not looked at: painting without tiles just has to run through.
        view.grab();
    }
}

TEST(StorageTreemapTiles, LabelsContrastWithTheirTileInBothAppearances)
{
    const QColor white(Qt::white);
    // Taken from the light appearance for the dark rows as well, whose fills also need dark text.
    const QColor darkText = SR::SRColor::textPrimary.resolve(SR::Appearance::light);
    const struct
    {
        const char *name;
        const SR::DynamicColor &token;
        SR::Appearance appearance;
        QColor label;
    } cases[] = {
        {"accent, light", SR::SRColor::accent, SR::Appearance::light, white},
        {"info, light", SR::SRColor::info, SR::Appearance::light, white},
        {"success, light", SR::SRColor::success, SR::Appearance::light, white},
        {"warning, light", SR::SRColor::warning, SR::Appearance::light, white},
        {"danger, light", SR::SRColor::danger, SR::Appearance::light, white},
        {"accent, dark", SR::SRColor::accent, SR::Appearance::dark, darkText},
        {"info, dark", SR::SRColor::info, SR::Appearance::dark, darkText},
        {"success, dark", SR::SRColor::success, SR::Appearance::dark, darkText},
        {"warning, dark", SR::SRColor::warning, SR::Appearance::dark, darkText},
        {"danger, dark", SR::SRColor::danger, SR::Appearance::dark, darkText},
    };
    for (const auto &c : cases) {
        const QColor fill = treemapTileFill(c.token, c.appearance);
        // The contrast is worked out from the fill alone, which holds only if nothing shows
        // through it.
        EXPECT_EQ(fill.alpha(), 255) << c.name;
        EXPECT_EQ(treemapLabelColor(fill), c.label) << c.name;
        const QColor other = c.label == white ? darkText : white;
        // The label must beat the other choice and also pass a fixed floor, since the better of
        // two poor colours could still be hard to read.
        EXPECT_GT(SR::contrastRatio(c.label, fill), SR::contrastRatio(other, fill)) << c.name;
        EXPECT_GT(SR::contrastRatio(c.label, fill), 3.5) << c.name;
    }
    // The fill is the token at 0.85 over the background.
    EXPECT_EQ(treemapTileFill(SR::SRColor::accent, SR::Appearance::light),
              QColor(0x9F, 0x75, 0x3D));
    EXPECT_EQ(treemapTileFill(SR::SRColor::info, SR::Appearance::dark), QColor(0x8B, 0xA9, 0xC1));
    EXPECT_EQ(treemapLabelColor(Qt::black), white);
    EXPECT_EQ(treemapLabelColor(Qt::white), darkText);
}

TEST(StorageTreemapWidget, TilesLookLikeRoundedRectanglesWithABorder)
{
    // A tile is painted from pieces (an opaque fill, corners copied from one model tile); it
    // must show exactly what drawing its rounded rectangle and border would.
    const SR::Appearance before = SR::currentAppearance();
    // None of these has room for a label: 44 by 300 is one pixel too narrow and 300 by 28 one too
    // low. The drawing compared against has no text, so a larger tile would differ by its label.
    const QSize sizes[] = {{12, 12}, {12, 40}, {40, 13}, {44, 28}, {44, 300}, {300, 28}, {31, 17}};
    // Whole device pixel ratios copy corners drawn at that ratio; others draw every tile.
    const qreal ratios[] = {1, 2, 1.5};
    for (const SR::Appearance appearance : {SR::Appearance::light, SR::Appearance::dark}) {
        // The appearance is shared by the whole process and the view has no setter for it here, so
        // it is set before the view is made and painted.
        SR::setCurrentAppearance(appearance);
        const QColor background = SR::SRColor::background.resolve(appearance);
        for (const qreal ratio : ratios) {
            for (const QSize &size : sizes) {
                const std::string name = std::to_string(size.width()) + "x" +
                                         std::to_string(size.height()) + " at " +
                                         std::to_string(ratio) +
                                         (appearance == SR::Appearance::dark ? " dark" : " light");
                // Rounded up so that a part of a pixel at the edge has a place: at 1.5, 31 by 17
                // comes to 46.5 by 25.5 and the image is 47 by 26.
                const QSize pixels(qCeil(size.width() * ratio), qCeil(size.height() * ratio));
                StorageTreemapView view;
                // A single entry gives one tile over the whole widget, so one rounded rectangle of
                // the same size is enough to compare with.
                view.setEntries({entry("Documents", 100)});
                view.resize(size);
                QImage painted(pixels, QImage::Format_ARGB32_Premultiplied);
                painted.setDevicePixelRatio(ratio);
                // A pixel that the view leaves unpainted stays transparent and so differs from the
                // opaque drawing.
                painted.fill(Qt::transparent);
                view.render(&painted);

                QImage drawn(pixels, QImage::Format_ARGB32_Premultiplied);
                drawn.setDevicePixelRatio(ratio);
                drawn.fill(background);
                QPainter painter(&drawn);
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setPen(QPen(background, 1));
                painter.setBrush(treemapTileFill(treemapCellToken("Documents"), appearance));
                // The pen is centred on the outline, so insetting by half keeps the border inside
                // the tile: for a width of 40 the outline runs from 0.5 to 39.5 and the stroke
                // from 0 to 40.
                painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3,
                                        3);
                painter.end();

                // Counts each differing pixel instead of stopping at the first, so a failure tells
                // how far apart the pictures are. No tolerance is given, even for the smoothed
                // corners.
                int differing = 0;
                for (int y = 0; y < pixels.height(); ++y) {
                    for (int x = 0; x < pixels.width(); ++x)
                        differing += painted.pixel(x, y) != drawn.pixel(x, y);
                }
                EXPECT_EQ(differing, 0) << name;
            }
        }
    }
    // Puts the shared appearance back for later tests. The checks above are EXPECTs, which do not
    // return early, so a mismatch still gets here.
    SR::setCurrentAppearance(before);
}
