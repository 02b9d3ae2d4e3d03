/*
 * Checks the dashboard's functions for texts and columns, then the live grid of twelve cards. A
 * Smart Scan's run is stored as the latest run in the environment, and the cards draw their total,
 * junk and trash texts from it; the run's list of finished categories decides between "Nothing
 * found" and an invitation to scan. Storage figures come from a function handed to the view, so
 * each test chooses its own disk. The later tests measure real positions, sizes and pixels, and
 * therefore show the view and let the layout settle first.
 */
#include "SorrelApp/screens/DashboardView.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "design-system/Appearance.h"
#include "design-system/ControlColors.h"
#include "testing/EventWaits.h"

#include <algorithm>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace SorrelApp;
using SorrelCore::ScanItem;
using SorrelCore::ScanRun;

namespace {

// An item of `category` at `path`, or at a path of its own.
ScanItem item(const char *category, std::int64_t size, std::filesystem::path path = {})
{
    // The ID is made first because it also names the default path. That keeps items apart, since
    // the Smart Scan total counts items with the same path only once; tests of overlap pass a path
    // of their own.
    const SorrelCore::Uuid id = SorrelCore::Uuid::generate();
    if (path.empty())
        path = std::filesystem::path("/tmp/sorrel-dashboard-test") / category / id.toText();
    return {.id = id,
            .path = std::move(path),
            .displayName = category,
            .sizeBytes = size,
            .categoryID = category};
}

// The run always names these six as requested, even when it is cancelled; only the list of
// finished categories gets shorter.
const std::vector<std::string> sixCategories{"system-junk",     "trash-bin",      "downloads",
                                             "large-old-files", "developer-junk", "privacy-traces"};

// A Smart Scan's run over the six categories, completed, or cancelled after `finished`.
ScanRun runOf(std::vector<ScanItem> items,
              std::optional<std::vector<std::string>> finished = std::nullopt)
{
    // Without `finished` the run is completed and covers all six categories. With a list it is
    // cancelled, and an empty list is still a list: it means that the scan stopped before any
    // category was done.
    return {.id = SorrelCore::Uuid::generate(),
            .startedAt = SorrelCore::now(),
            .finishedAt = SorrelCore::now(),
            .status = finished ? SorrelCore::ScanRunStatus::cancelled
                               : SorrelCore::ScanRunStatus::completed,
            .categoryIDs = sixCategories,
            .items = std::move(items),
            .completedCategoryIDs = finished ? finished : sixCategories};
}

} // namespace

namespace SorrelApp::Dashboard {
// GoogleTest finds this function through the argument's namespace, so it must stand in the
// namespace of CardLine. With it a failed comparison prints the text and its kind instead of raw
// bytes.
void PrintTo(const CardLine &line, std::ostream *out)
{
    *out << '"' << line.text.toStdString() << '"' << (line.figure ? " (figure)" : " (sentence)");
}
} // namespace SorrelApp::Dashboard

TEST(DashboardTexts, GridColumnsFollowTheWidth)
{
    // Each further column needs 276 px: the steps are at 584, 860 and 1136, and one pixel less
    // keeps the lower count. This fits columns of 260 px with gaps of 16 and a padding of 24 on
    // both sides: 2 × 260 + 16 + 48 = 584. Zero and negative widths still give one column, so the
    // grid is never without one.
    const struct
    {
        int width;
        int columns;
    } cases[] = {
        {0, 1}, {300, 1}, {583, 1}, {584, 2}, {859, 2}, {860, 3}, {1136, 4}, {-10, 1}, {1135, 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Dashboard::columnCount(c.width), c.columns) << c.width;
}

TEST(DashboardTexts, CardsAndTheirLines)
{
    // The positions are fixed here because the order of this list matters to the screen; a card
    // inserted in the middle would shift the later ones.
    const auto &cards = Dashboard::cards();
    EXPECT_EQ(cards[0].title, "Storage Overview");
    EXPECT_EQ(cards[2].title, "Junk Found");
    EXPECT_EQ(cards[6].title, "Trash / Bin");
    EXPECT_EQ(cards[11].title, "Health Score");
    // Eight cards hold nothing but an invitation. The view test below expects the same number of
    // labels.
    EXPECT_EQ(std::count_if(cards.begin(), cards.end(),
                            [](const Dashboard::Card &card) {
                                return card.content == Dashboard::CardContent::invitation;
                            }),
              8);

    // Unknown storage gives no texts at all, so the view can show its own message instead of
    // zeros.
    EXPECT_EQ(Dashboard::storageTexts(std::nullopt), std::nullopt);
    // The used space is the total less the available space, 500 − 200 = 300 GB, in decimal units.
    EXPECT_EQ(Dashboard::storageTexts(StorageOverview{.totalBytes = 500'000'000'000,
                                                      .availableBytes = 200'000'000'000}),
              (Dashboard::StorageTexts{QStringLiteral("300 GB"),
                                       QStringLiteral("used of 500 GB — 200 GB available")}));

    EXPECT_EQ(Dashboard::smartScanButtonText(false), QStringLiteral("Run Smart Scan"));
    EXPECT_EQ(Dashboard::smartScanButtonText(true), QStringLiteral("Scanning…"));

    // The two junk items are not adjacent, so the function has to gather them over the whole run:
    // 4000 + 96 = 4096 bytes, shown as 4 KB.
    const ScanRun run =
        runOf({item("system-junk", 4000), item("downloads", 1), item("system-junk", 96)});
    // No value means that there is nothing to report yet. A category that was scanned and is empty
    // gives "Nothing found" with an empty detail instead.
    EXPECT_EQ(Dashboard::categoryTexts(nullptr, "system-junk"), std::nullopt);
    EXPECT_EQ(Dashboard::categoryTexts(&run, "system-junk"),
              (Dashboard::CategoryTexts{QStringLiteral("4 KB"), QStringLiteral("2 items")}));
    EXPECT_EQ(Dashboard::categoryTexts(&run, "downloads"),
              (Dashboard::CategoryTexts{QStringLiteral("1 byte"), QStringLiteral("1 items")}));
    EXPECT_EQ(Dashboard::categoryTexts(&run, "trash-bin"),
              (Dashboard::CategoryTexts{QStringLiteral("Nothing found"), QString()}));
    // A category the run never went through found nothing because it did not look.
    const ScanRun cancelled = runOf({item("system-junk", 4000)}, {{"system-junk"}});
    EXPECT_EQ(Dashboard::categoryTexts(&cancelled, "system-junk"),
              (Dashboard::CategoryTexts{QStringLiteral("4 KB"), QStringLiteral("1 items")}));
    EXPECT_EQ(Dashboard::categoryTexts(&cancelled, "trash-bin"), std::nullopt);
}

TEST(DashboardTexts, TheSmartScanTotalCountsOverlappingItemsOnce)
{
    // The flag tells a figure from a sentence, and it is part of the comparison, so a right text
    // of the wrong kind fails too.
    const auto reclaimable = [](const char *bytes) {
        return Dashboard::CardLine{QLatin1String(bytes) + QStringLiteral(" reclaimable"), true};
    };
    // A common root, so that some paths below can be equal or lie inside one another.
    const std::filesystem::path home = "/tmp/sorrel-dashboard-test/home";
    const std::optional<ScanRun> none;
    // Overlap is judged by whole path components. Project with 5 MB already contains old.mov, so
    // that file adds nothing, but Project.mov only begins with the same letters and adds its 1 MB,
    // which makes 6 MB. A completed run without items gives a figure of zero, while a run
    // cancelled before any category finished gives a sentence.
    const struct
    {
        const char *name;
        std::optional<ScanRun> run;
        Dashboard::CardLine line;
    } cases[] = {
        {"before any scan", none, {QStringLiteral("Not run yet"), false}},
        {"nothing found", runOf({}), reclaimable("Zero KB")},
        {"apart", runOf({item("system-junk", 4000), item("downloads", 96)}), reclaimable("4 KB")},
        // The cache folder's entry is also a developer cache; the downloaded image is also a
        // large file: 3 MB, not 6 MB.
        {"the same caches and image in two categories each",
         runOf({item("system-junk", 1'000'000, home / "Library/Caches/Homebrew"),
                item("downloads", 2'000'000, home / "Downloads/disk.iso"),
                item("large-old-files", 2'000'000, home / "Downloads/disk.iso"),
                item("developer-junk", 1'000'000, home / "Library/Caches/Homebrew")}),
         reclaimable("3 MB")},
        {"a file inside a listed folder",
         runOf({item("downloads", 5'000'000, home / "Downloads/Project"),
                item("large-old-files", 1'000'000, home / "Downloads/Project/old.mov"),
                item("large-old-files", 1'000'000, home / "Downloads/Project.mov")}),
         reclaimable("6 MB")},
        {"cancelled after the first category",
         runOf({item("system-junk", 2000)}, {{"system-junk"}}), reclaimable("2 KB")},
        {"cancelled before the first category finished",
         runOf({}, {{}}),
         {QStringLiteral("Run a scan to see results"), false}},
    };
    // An empty optional is passed on as a null pointer, the function's form of "no scan yet".
    for (const auto &c : cases)
        EXPECT_EQ(Dashboard::smartScanLine(c.run ? &*c.run : nullptr), c.line) << c.name;
}

namespace {
class DashboardViewTest : public StateTesting::StateTest
{};
} // namespace

TEST_F(DashboardViewTest, ShowsTheLastSmartScanAndStartsOne)
{
    StateTesting::Gate gate;
    // The scan is held at the gate, so the disabled button can be checked while the scan is
    // certainly still running.
    fakes.scan->onScan = [&](const std::optional<std::string> &, const auto &,
                             std::stop_token stop) {
        gate.pass(stop);
        return runOf({item("system-junk", 1500), item("system-junk", 500)});
    };
    auto environment = makeEnvironment();
    // A storage reader that returns nothing brings up the message that the information is
    // unavailable.
    DashboardView view(*environment, [] { return std::optional<StorageOverview>(); });
    view.resize(1000, 800);
    view.show();
    // Looks the label up again on each call, so the test reads the present text even if a label
    // was replaced. A missing label gives a visible marker in the failure message instead of a
    // crash.
    const auto label = [&](const char *name) {
        auto *found = view.findChild<QLabel *>(QLatin1String(name));
        return found ? found->text() : QStringLiteral("<missing>");
    };
    auto *button = view.findChild<QPushButton *>(QStringLiteral("smartScanButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Dashboard"));
    EXPECT_EQ(label("storageUsed"), QStringLiteral("Storage information unavailable"));
    EXPECT_EQ(label("smartScanTotal"), QStringLiteral("Not run yet"));
    EXPECT_EQ(label("junkHeadline"), QStringLiteral("Run a scan to see results"));
    EXPECT_EQ(label("trashHeadline"), QStringLiteral("Run a scan to see results"));
    EXPECT_EQ(view.findChildren<QLabel *>(QStringLiteral("invitation")).size(), 8);
    EXPECT_EQ(button->text(), QStringLiteral("Run Smart Scan"));
    EXPECT_TRUE(button->isEnabled());

    button->click();
    // Wait for the scan to reach the gate before reading the button, or it might not have started
    // yet.
    ASSERT_TRUE(gate.waitForArrivals());
    EXPECT_EQ(button->text(), QStringLiteral("Scanning…"));
    EXPECT_FALSE(button->isEnabled());
    gate.open();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !environment->isScanning(); }));
    EXPECT_EQ(button->text(), QStringLiteral("Run Smart Scan"));
    // 1500 + 500 = 2000 bytes. The total and the junk card agree because both items belong to the
    // junk category and have different paths.
    EXPECT_EQ(label("smartScanTotal"), QStringLiteral("2 KB reclaimable"));
    EXPECT_EQ(label("junkHeadline"), QStringLiteral("2 KB"));
    EXPECT_EQ(label("junkDetail"), QStringLiteral("2 items"));
    EXPECT_EQ(label("trashHeadline"), QStringLiteral("Nothing found"));
    // An empty detail is hidden, so it leaves no blank line under the headline.
    EXPECT_TRUE(view.findChild<QLabel *>(QStringLiteral("trashDetail"))->isHidden());

    // A single-category scan does not change the cards.
    environment->setCategoryRuns({{"trash-bin", runOf({item("trash-bin", 9)})}});
    EXPECT_EQ(label("trashHeadline"), QStringLiteral("Nothing found"));
}

// A Smart Scan cancelled at its start said "Zero KB reclaimable" and "Nothing found" for
// categories it never scanned.
TEST_F(DashboardViewTest, ACancelledSmartScanInvitesAScanWhereItDidNotLook)
{
    // As the engine does: a cancelled run keeps the categories that finished before the stop.
    StateTesting::Gate gate;
    // Read by the scan callback and written by the test only while no scan is running: each round
    // waits for the end of its scan before the next value is set.
    std::vector<std::string> finishedBeforeTheStop;
    fakes.scan->onScan = [&](const std::optional<std::string> &, const auto &,
                             std::stop_token stop) {
        // The gate is never opened in this test. The scan goes on only because cancelScan requests
        // a stop, and the stop token releases it.
        gate.pass(stop);
        std::vector<ScanItem> items;
        // Only a finished category contributes items, so the run stopped at its start comes back
        // empty.
        if (!finishedBeforeTheStop.empty())
            items.push_back(item("system-junk", 3000));
        return runOf(std::move(items), finishedBeforeTheStop);
    };
    auto environment = makeEnvironment();
    // The view starts with a full earlier run, 9000 + 1000 = 10 KB, so a card that kept its old
    // figures after the cancelled scan would be noticed.
    environment->setLatestScanRun(runOf({item("system-junk", 9000), item("trash-bin", 1000)}));
    DashboardView view(*environment, [] { return std::optional<StorageOverview>(); });
    view.resize(1000, 800);
    view.show();
    const auto label = [&](const char *name) {
        return view.findChild<QLabel *>(QLatin1String(name))->text();
    };
    auto *button = view.findChild<QPushButton *>(QStringLiteral("smartScanButton"));
    EXPECT_EQ(label("smartScanTotal"), QStringLiteral("10 KB reclaimable"));
    EXPECT_EQ(label("trashHeadline"), QStringLiteral("1 KB"));

    // The trash card invites a scan in both cases although the earlier run had trash items: the
    // partial run does not borrow results from the one before.
    const struct
    {
        const char *name;
        std::vector<std::string> finished;
        QString total, junk, trash;
    } cases[] = {
        {"stopped after the system junk",
         {"system-junk"},
         QStringLiteral("3 KB reclaimable"),
         QStringLiteral("3 KB"),
         QStringLiteral("Run a scan to see results")},
        {"stopped before any category finished",
         {},
         QStringLiteral("Run a scan to see results"),
         QStringLiteral("Run a scan to see results"),
         QStringLiteral("Run a scan to see results")},
    };
    // The gate counts arrivals over the whole test, so the second round has to wait for two.
    // Waiting for one again would return at once, before the new scan had started.
    int arrivals = 0;
    for (const auto &c : cases) {
        finishedBeforeTheStop = c.finished;
        button->click();
        ASSERT_TRUE(gate.waitForArrivals(++arrivals)) << c.name;
        // Cancelled only after the scan has arrived, so the stop reaches a scan that is under way.
        environment->cancelScan();
        ASSERT_TRUE(StateTesting::waitUntil([&] { return !environment->isScanning(); })) << c.name;
        // The partial run replaces the last one.
        EXPECT_EQ(environment->latestScanRun()->status, SorrelCore::ScanRunStatus::cancelled)
            << c.name;
        EXPECT_EQ(label("smartScanTotal"), c.total) << c.name;
        EXPECT_EQ(label("junkHeadline"), c.junk) << c.name;
        EXPECT_EQ(label("trashHeadline"), c.trash) << c.name;
        EXPECT_TRUE(view.findChild<QLabel *>(QStringLiteral("trashDetail"))->isHidden()) << c.name;
    }
}

TEST_F(DashboardViewTest, StorageCardAndColumnsAtTheWidthEdges)
{
    auto environment = makeEnvironment();
    DashboardView view(*environment, [] {
        return std::optional(
            StorageOverview{.totalBytes = 1'000'000'000'000, .availableBytes = 250'000'000'000});
    });
    view.show();
    // 1000 GB in total less 250 GB available leaves 750 GB used.
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("storageUsed"))->text(),
              QStringLiteral("750 GB"));
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("storageDetail"))->text(),
              QStringLiteral("used of 1 TB — 250 GB available"));

    // The columns follow the viewport, not the window, because a vertical scroll bar can take some
    // of the width.
    auto *viewport = view.findChild<QScrollArea *>()->viewport();
    for (const int width : {560, 700, 1300}) {
        view.resize(width, 700);
        // The grid is arranged again only after the resize has been processed, so the count is
        // polled. The expected value is taken from the viewport as it is at that moment.
        SORREL_WAIT_EQ(view.shownColumnCount(), Dashboard::columnCount(viewport->width()),
                       SorrelTesting::eventWaitMs);
    }
    // The loop compares the view with columnCount itself; these two fixed results do not depend on
    // it. 560 px is below the step to two columns at 584, and 1300 px is above the step to four at
    // 1136.
    view.resize(560, 700);
    SORREL_WAIT_EQ(view.shownColumnCount(), 1, SorrelTesting::eventWaitMs);
    view.resize(1300, 700);
    SORREL_WAIT_UNTIL(view.shownColumnCount() >= 4, SorrelTesting::eventWaitMs);
}

// At 1200 and 1440 px wide every card stretched to about 260 px, to fill the window.
TEST_F(DashboardViewTest, CardsAreAsTallAsTheirRowsContentAndAShortWindowScrolls)
{
    auto environment = makeEnvironment();
    DashboardView view(*environment, [] {
        return std::optional(StorageOverview{.totalBytes = 1000, .availableBytes = 250});
    });
    view.show();
    auto *scroll = view.findChild<QScrollArea *>();
    const auto cards = view.findChildren<QWidget *>(QStringLiteral("card"));
    ASSERT_EQ(cards.size(), 12);
    // The heights are chosen on both sides of the content's height: the two wide windows show all
    // rows, and the two low ones have to scroll instead of squeezing the cards.
    const struct
    {
        QSize size;
        bool scrolls;
    } windows[] = {
        {{1440, 900}, false}, {{1200, 900}, false}, {{740, 480}, true}, {{740, 300}, true}};
    for (const auto &window : windows) {
        view.resize(window.size);
        // Resizing can change the viewport and then the columns. Measuring before the two agree
        // would mix positions from the old and the new grid.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return view.shownColumnCount() == Dashboard::columnCount(scroll->viewport()->width());
        }));
        // Lets the remaining layout events run, so that positions and heights below are final.
        QApplication::processEvents();
        const std::string name =
            std::to_string(window.size.width()) + "x" + std::to_string(window.size.height());
        // Cards with the same y form a row, and each must be as tall as the tallest size hint in
        // it. So cards in a row line up, but spare height in the window is not shared out among
        // them.
        for (const QWidget *card : cards) {
            int rowHeight = 0;
            for (const QWidget *other : cards) {
                if (other->y() == card->y())
                    rowHeight = std::max(rowHeight, other->sizeHint().height());
            }
            EXPECT_EQ(card->height(), rowHeight)
                << name << " " << card->property("cardTitle").toString().toStdString();
        }
        // A scroll bar with a maximum above zero means that the content is taller than the
        // viewport.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, window.scrolls) << name;
        // 24 px of padding above the first row, 16 px between rows.
        EXPECT_EQ(cards.front()->y(), 24) << name;
    }
}

// Focus on a dashboard card was invisible.
TEST_F(DashboardViewTest, TheKeyboardStopsAtEachCardAndItShowsTheFocusRing)
{
    // The appearance applies to the whole process, so it is saved here and put back at the end for
    // the tests that follow.
    const auto before = SorrelDesignSystem::currentAppearance();
    auto environment = makeEnvironment();
    for (const auto appearance :
         {SorrelDesignSystem::Appearance::light, SorrelDesignSystem::Appearance::dark}) {
        // Applied before the view is built, so the view takes its colours from this appearance
        // from the start.
        SorrelDesignSystem::applyAppearance(appearance);
        DashboardView view(*environment, [] { return std::optional<StorageOverview>(); });
        view.resize(740, 640);
        view.show();
        view.activateWindow();
        // A widget receives keyboard focus only in the active window, so the test cannot go on
        // before that.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        const auto cards = view.findChildren<QWidget *>(QStringLiteral("card"));
        ASSERT_EQ(cards.size(), 12);
        // The scroll area must not take focus itself, or Tab would stop at the container before it
        // reached a card.
        EXPECT_EQ(view.findChild<QScrollArea *>()->focusPolicy(), Qt::NoFocus);
        // The last card is the farthest down, which makes it the best one to show that focus also
        // scrolls.
        QWidget *last = cards.back();
        // The reason given is Tab, so the card reacts as it would to the keyboard and not to a
        // mouse click.
        last->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        // Scrolled into view, and ringed.
        const QRect shown(last->mapTo(&view, QPoint()), last->size());
        // The card's rectangle is converted to the view's coordinates first; the whole card has to
        // be inside, not just an edge.
        EXPECT_TRUE(view.rect().contains(shown));
        const QImage image = last->grab().toImage();
        const QColor ring = SorrelDesignSystem::focusRingColor.resolve(appearance);
        // The middle of the top and left edges is sampled, away from the corners. The positions
        // come from the image's own size, so they also hold on a screen with a higher pixel ratio.
        EXPECT_EQ(image.pixelColor(image.width() / 2, 0), ring);
        EXPECT_EQ(image.pixelColor(0, image.height() / 2), ring);
        // A screen reader announces the focused card by its title.
        EXPECT_EQ(last->accessibleName(), QStringLiteral("Health Score"));
    }
    SorrelDesignSystem::applyAppearance(before);
}
