/*
 * Checks the screen that lists one category's scan items and moves the ticked ones to quarantine.
 * The plain tests feed hand-built runs to the functions that choose state, order, texts and ticks;
 * the view tests click through a live view whose scan and quarantine services are fakes. A run
 * reaches the view either from a scan or through setCategoryRuns before the view is built, and
 * from it come the rows, the first ticks, the caption and the footer. Where a state in the middle
 * of an operation matters, a Gate holds the fake service so that the state can be read before the
 * work ends.
 */
#include "SorrelApp/cleanup/DefaultSafetyEngine.h"
#include "SorrelApp/screens/CategoryResultView.h"
#include "SorrelApp/screens/kit/CheckableList.h"
#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ScanProgressBar.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/tests/support/ScreenTesting.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "core/ByteTotal.h"
#include "testing/EventWaits.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

using namespace SorrelApp;
using SorrelCore::CleanupRiskLevel;
using SorrelCore::ScanItem;
using SorrelCore::ScanProgress;
using SorrelCore::ScanRun;
using SorrelCore::Uuid;

namespace {

// Each call makes a fresh ID, so items stay distinct for the selection even when their names
// match. The default risk level is safe, which together with a path under /tmp means seeding ticks
// the item unless a test changes one of the two.
ScanItem item(const char *name, std::int64_t size, CleanupRiskLevel risk = CleanupRiskLevel::safe)
{
    return {.id = Uuid::generate(),
            .path = std::filesystem::path("/tmp/sorrel-category-test") / name,
            .displayName = name,
            .sizeBytes = size,
            .categoryID = "system-junk",
            .riskLevel = risk,
            .reason = "Cache file"};
}

// completedCategoryIDs stays unset, which for a completed run counts as having looked: an empty
// run built here gives nothingFound, not notScanned. The category is fixed, so tests for other
// categories only file the run under another key.
ScanRun runOf(std::vector<ScanItem> items)
{
    return {.id = Uuid::generate(),
            .startedAt = SorrelCore::now(),
            .finishedAt = SorrelCore::now(),
            .status = SorrelCore::ScanRunStatus::completed,
            .categoryIDs = {"system-junk"},
            .items = std::move(items)};
}

// Order checks compare display names because the IDs are random on each run of the test.
std::vector<std::string> names(const std::vector<ScanItem> &items)
{
    std::vector<std::string> result;
    for (const auto &i : items)
        result.push_back(i.displayName);
    return result;
}

} // namespace

TEST(CategoryResultTexts, StatesOrdersAndTexts)
{
    const ScanRun empty = runOf({});
    const ScanRun some = runOf({item("a", 1)});
    ScanRun cancelled = runOf({});
    cancelled.status = SorrelCore::ScanRunStatus::cancelled;
    // An empty list is not the same as an unset one: it says that no category was finished, and
    // that is what turns this run into notScanned.
    cancelled.completedCategoryIDs = std::vector<std::string>{};
    // A null run means the category was never scanned. Existing items outlast a rescan, while an
    // empty result gives way to the busy state, since there is nothing worth keeping on screen.
    const struct
    {
        const char *name;
        const ScanRun *run;
        bool scanning;
        CategoryContent content;
        QString button;
    } states[] = {
        {"never scanned", nullptr, false, CategoryContent::notScanned, QStringLiteral("Scan")},
        {"first scan running", nullptr, true, CategoryContent::busy, QStringLiteral("Scanning…")},
        {"nothing found", &empty, false, CategoryContent::nothingFound, QStringLiteral("Rescan")},
        {"rescan of an empty run", &empty, true, CategoryContent::busy,
         QStringLiteral("Scanning…")},
        // A scan cancelled before it went through the category found nothing: it did not look.
        {"a cancelled scan", &cancelled, false, CategoryContent::notScanned,
         QStringLiteral("Scan")},
        {"items", &some, false, CategoryContent::items, QStringLiteral("Rescan")},
        {"rescan keeps the items", &some, true, CategoryContent::items,
         QStringLiteral("Scanning…")},
    };
    for (const auto &s : states) {
        EXPECT_EQ(CategoryResult::content(s.run, s.scanning), s.content) << s.name;
        // The button text depends on hasResult, not on whether a run exists: the cancelled run is
        // there, yet it gives "Scan" where the empty completed run gives "Rescan". A running scan
        // overrides both.
        EXPECT_EQ(scanButtonText(s.scanning, CategoryResult::hasResult(s.run)), s.button) << s.name;
    }

    // Largest first; equal sizes keep the run's order.
    const ScanRun sized = runOf({item("A", 10), item("B", 30), item("C", 30)});
    EXPECT_EQ(names(CategoryResult::shownItems(sized)), (std::vector<std::string>{"B", "C", "A"}));
    // The selection in the run's order, ids of vanished items ignored.
    const std::set<Uuid> ticked{sized.items[2].id, sized.items[0].id, Uuid::generate()};
    const auto selected = CategoryResult::selectedItems(&sized, ticked);
    EXPECT_EQ(names(selected), (std::vector<std::string>{"A", "C"}));
    // A has 10 bytes and C has 30. The unknown ID matches no item and adds nothing.
    EXPECT_EQ(SorrelCore::totalBytes(selected), 40);
    EXPECT_TRUE(CategoryResult::selectedItems(nullptr, ticked).empty());

    // Sizes are in decimal units, so 4096 bytes are 4.096 KB and are shown as 4 KB.
    EXPECT_EQ(CategoryResult::caption(runOf({item("a", 4096)})),
              QStringLiteral("1 items — 4 KB reclaimable"));
    EXPECT_EQ(CategoryResult::caption(empty), QStringLiteral("0 items — Zero KB reclaimable"));
    // No caption at all for a run that did not look, whereas the completed empty run above states
    // its zero.
    EXPECT_EQ(CategoryResult::caption(cancelled), QString());
    EXPECT_EQ(CategoryResult::confirmationTitle(1), QStringLiteral("Move 1 item to quarantine?"));
    EXPECT_EQ(CategoryResult::confirmationTitle(2), QStringLiteral("Move 2 items to quarantine?"));
    EXPECT_EQ(CategoryResult::confirmationTitle(0), QStringLiteral("Move 0 items to quarantine?"));
    EXPECT_EQ(CategoryResult::confirmationMessage(4096),
              QStringLiteral("Items move to Quarantine, not permanent deletion — you can restore "
                             "them anytime from Quarantine. 4 KB will be freed."));
}

// A missing fraction means that the share of work done is unknown. That holds for no progress, no
// total and a total of zero, which also avoids a division by zero. 500 of 1000 units give 0.5, and
// 50 of 10 would be 5 but is capped at 1.0. The status text depends only on the items found, so it
// still counts when no fraction is known.
TEST(CategoryResultTexts, ProgressFractionAndStatus)
{
    const struct
    {
        const char *name;
        std::optional<ScanProgress> progress;
        std::optional<double> fraction;
        QString status;
    } cases[] = {
        {"no progress yet", std::nullopt, std::nullopt, QStringLiteral("Scanning…")},
        {"no total", ScanProgress{.itemsFound = 1}, std::nullopt, QStringLiteral("1 items found")},
        {"half", ScanProgress{.itemsFound = 12345, .totalUnits = 1000, .unitsExamined = 500}, 0.5,
         QStringLiteral("12345 items found")},
        {"total of zero", ScanProgress{.totalUnits = 0, .unitsExamined = 5}, std::nullopt,
         QStringLiteral("0 items found")},
        {"beyond the total", ScanProgress{.totalUnits = 10, .unitsExamined = 50}, 1.0,
         QStringLiteral("0 items found")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CategoryResult::scanFraction(c.progress), c.fraction) << c.name;
        EXPECT_EQ(CategoryResult::scanStatusText(c.progress), c.status) << c.name;
    }
}

// Two separate grounds keep an item unticked: its risk level, as with "risky", and its path, as
// with "system", which is marked safe but lies under /System. Only the first item passes both.
TEST(CategoryResultTexts, SeedingTicksOnlyWhatTheSafetyEngineAllows)
{
    // The real engine is used here, so a change to its rules shows up in this test.
    DefaultSafetyEngine safety;
    ScanItem risky = item("risky", 5, CleanupRiskLevel::review);
    ScanItem protectedPath = item("system", 5);
    protectedPath.path = "/System/Library/x";
    const ScanRun run = runOf({item("safe", 1), risky, protectedPath});
    EXPECT_EQ(CategoryResult::seedSelection(&run, safety), std::set<Uuid>{run.items[0].id});
    EXPECT_TRUE(CategoryResult::seedSelection(nullptr, safety).empty());
}

namespace {

class CategoryResultViewTest : public StateTesting::StateTest
{
protected:
    using Parts = ScreenTesting::Parts;

    // The parts point to widgets owned by the view, so they are valid only while it lives. Tests
    // that check complete() do so before they use the pointers.
    static Parts partsOf(const CategoryResultView &view)
    {
        return ScreenTesting::partsOf(view, QStringLiteral("itemList"));
    }

    // Reads the rows from the model in display order, which is by size and not the order of the
    // run.
    static std::vector<QString> shownTitles(const CheckableListView &list)
    {
        std::vector<QString> titles;
        for (const CheckableRow &row : list.checkableModel()->rows())
            titles.push_back(row.title);
        return titles;
    }
};

} // namespace

TEST_F(CategoryResultViewTest, ScansShowsBusyThenSortedSeededItems)
{
    // Declared before the environment because the scan callback holds a reference to it and may
    // still use it while the environment is being torn down.
    StateTesting::Gate gate;
    // The run's order differs on purpose from the order by size. The sizes add up to 5010 bytes,
    // and the two safe items to 3010.
    const std::vector<ScanItem> found{item("small.cache", 10), item("big.cache", 3000),
                                      item("review.log", 2000, CleanupRiskLevel::review)};
    fakes.scan->onScan = [&](const std::optional<std::string> &category,
                             const SorrelCore::ScanProgressCallback &, std::stop_token stop) {
        // The scan waits here until the gate opens; the stop token is passed on so that a
        // cancelled scan does not hang.
        gate.pass(stop);
        ScanRun run = runOf(found);
        run.categoryIDs = {category.value_or("")};
        return run;
    };
    auto environment = makeEnvironment();
    CategoryResultView view(SidebarItem::systemJunk, "system-junk", *environment);
    view.resize(900, 600);
    view.show();
    Parts parts = partsOf(view);
    ASSERT_TRUE(parts.complete());

    EXPECT_EQ(view.windowTitle(), QStringLiteral("System Junk"));
    EXPECT_EQ(view.shownContent(), CategoryContent::notScanned);
    EXPECT_EQ(parts.scan->text(), QStringLiteral("Scan"));
    EXPECT_TRUE(parts.caption->isHidden());
    EXPECT_EQ(parts.empty->textLabel()->text(), QStringLiteral("Not scanned yet"));
    EXPECT_EQ(parts.empty->symbol()->symbolName(),
              QString::fromLatin1(systemImage(SidebarItem::systemJunk).data()));

    parts.scan->click();
    // Once the scan has arrived at the gate it cannot finish, so the busy state below is stable.
    // Without this wait, the checks would race with a very short scan.
    ASSERT_TRUE(gate.waitForArrivals());
    EXPECT_EQ(view.shownContent(), CategoryContent::busy);
    EXPECT_EQ(parts.scan->text(), QStringLiteral("Scanning…"));
    EXPECT_FALSE(parts.scan->isEnabled());
    EXPECT_TRUE(parts.empty->isBusy());
    // The fake never reports progress, so the bar keeps the text for a scan with no progress yet.
    EXPECT_EQ(parts.empty->progressBar()->statusLabel(), QStringLiteral("Scanning…"));

    gate.open();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !environment->isScanning(); }));
    EXPECT_EQ(view.shownContent(), CategoryContent::items);
    EXPECT_EQ(parts.scan->text(), QStringLiteral("Rescan"));
    EXPECT_TRUE(parts.scan->isEnabled());
    // 10 + 3000 + 2000 = 5010 bytes, rounded to 5 KB.
    EXPECT_EQ(parts.caption->text(), QStringLiteral("3 items — 5 KB reclaimable"));
    EXPECT_EQ(shownTitles(*parts.list),
              (std::vector<QString>{QStringLiteral("big.cache"), QStringLiteral("review.log"),
                                    QStringLiteral("small.cache")}));
    // The safe items are ticked, the one for review is not.
    const ScanRun run = environment->categoryRuns().at("system-junk");
    // These indexes follow the run's order, small.cache and then big.cache, not the rows on
    // screen.
    EXPECT_EQ(view.selectedIDs(), (std::set<Uuid>{run.items[0].id, run.items[1].id}));
    EXPECT_EQ(parts.summary->text(), QStringLiteral("2 selected — 3 KB"));
    EXPECT_TRUE(parts.quarantine->isEnabled());

    // Unticking everything disables the quarantine button.
    auto *model = parts.list->checkableModel();
    // Setting the check state through the model takes the same route as a change made in the list,
    // so the footer has to follow the model's signals.
    for (int row = 0; row < model->rowCount(); ++row)
        model->setData(model->index(row), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(parts.summary->text(), QStringLiteral("0 selected — Zero KB"));
    EXPECT_FALSE(parts.quarantine->isEnabled());
    // Ticking the one for review by hand works.
    model->setData(model->index(1), Qt::Checked, Qt::CheckStateRole);
    // Row 1 in display order is review.log with its 2000 bytes. Seeding leaves it out, but the
    // user may still choose it.
    EXPECT_EQ(parts.summary->text(), QStringLiteral("1 selected — 2 KB"));

    // A new scan of the category seeds the ticks again from its new run.
    gate.open();
    // The gate is opened before the click, so this scan is not held.
    parts.scan->click();
    // The end of scanning alone does not prove that the new run has arrived. Each run gets a fresh
    // ID, and `run` is a copy of the old one, so a different ID shows the replacement.
    ASSERT_TRUE(StateTesting::waitUntil([&] {
        return !environment->isScanning() &&
               environment->categoryRuns().at("system-junk").id != run.id;
    }));
    // The single tick set by hand is not carried over: the footer is back at the two safe items
    // with 3010 bytes.
    EXPECT_EQ(parts.summary->text(), QStringLiteral("2 selected — 3 KB"));
}

TEST_F(CategoryResultViewTest, QuarantineKeepsFailedItemsListedAndUntickedAndShowsTheirLines)
{
    // The predicate picks the items to refuse, here all but moves.cache, and the second argument
    // is the reason that later appears in the alert.
    fakes.quarantine->onQuarantine = ScreenTesting::quarantineRefusing(
        [](const ScanItem &offered) { return offered.displayName != "moves.cache"; },
        "fileNotFound");
    auto environment = makeEnvironment();
    // Set before the view is built, so the view opens with results and no scan is needed. All
    // three items are safe and are therefore ticked: 100 + 300 + 200 = 600 bytes.
    environment->setCategoryRuns(
        {{"system-junk",
          runOf({item("moves.cache", 100), item("stuck one", 300), item("stuck two", 200)})}});
    CategoryResultView view(SidebarItem::systemJunk, "system-junk", *environment);
    view.resize(900, 600);
    view.show();
    Parts parts = partsOf(view);
    EXPECT_EQ(parts.summary->text(), QStringLiteral("3 selected — 600 bytes"));

    parts.quarantine->click();
    // The dialog can be found right after the click because the click returns while the dialog is
    // still open. A dialog that blocked in its own event loop would leave the test stuck on the
    // line above.
    auto *confirmation = view.findChild<QMessageBox *>(QStringLiteral("quarantineConfirmation"));
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), QStringLiteral("Move 3 items to quarantine?"));
    EXPECT_TRUE(
        confirmation->informativeText().endsWith(QStringLiteral("600 bytes will be freed.")));
    buttonWithText(*confirmation, QStringLiteral("Quarantine"))->click();

    // The request runs on after the confirmation, so the alert has to be waited for, not looked up
    // at once.
    QMessageBox *alert = ScreenTesting::waitForFailureAlert(view);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Some items couldn't be quarantined"));
    // One line for each refused item, as name and reason; the item that did move is not mentioned.
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("stuck one: fileNotFound\nstuck two: fileNotFound"));
    // The moved item is gone; the failed ones stay listed, unticked.
    EXPECT_EQ(shownTitles(*parts.list),
              (std::vector<QString>{QStringLiteral("stuck one"), QStringLiteral("stuck two")}));
    // The failed items lose their ticks, so pressing the button again does not simply repeat the
    // refused request.
    EXPECT_TRUE(view.selectedIDs().empty());
    EXPECT_EQ(parts.summary->text(), QStringLiteral("0 selected — Zero KB"));
    EXPECT_EQ(parts.caption->text(), QStringLiteral("2 items — 500 bytes reclaimable"));

    EXPECT_TRUE(ScreenTesting::closeAlert(*alert));
    // Closing the alert must also remove it from the view, or a later lookup by this name could
    // return the old one.
    EXPECT_EQ(view.findChild<QMessageBox *>(QStringLiteral("quarantineFailureAlert")), nullptr);
}

TEST_F(CategoryResultViewTest, TheFooterSaysQuarantiningForTheWholeRequest)
{
    // A request of thousands of items runs for a while: the footer says so until it has ended.
    StateTesting::Gate gate;
    fakes.quarantine->onQuarantine = ScreenTesting::quarantineHeldAt(gate);
    auto environment = makeEnvironment();
    environment->setCategoryRuns({{"system-junk", runOf({item("one", 1), item("two", 2)})}});
    CategoryResultView view(SidebarItem::systemJunk, "system-junk", *environment);
    view.show();
    const Parts parts = partsOf(view);
    // The label at rest, as the reference for the change during the request.
    EXPECT_EQ(parts.quarantine->text(), QStringLiteral("Quarantine Selected"));
    parts.quarantine->click();
    auto *confirmation = view.findChild<QMessageBox *>(QStringLiteral("quarantineConfirmation"));
    ASSERT_NE(confirmation, nullptr);
    buttonWithText(*confirmation, QStringLiteral("Quarantine"))->click();

    // Two small items would be moved at once, so the request is held at the gate to give the
    // helper time to see the button during it.
    ScreenTesting::expectQuarantiningWhileHeld(gate, *parts.quarantine, *environment);
}

TEST_F(CategoryResultViewTest, MovingEveryItemLeavesNothingFoundAndCancelDoesNothing)
{
    auto environment = makeEnvironment();
    // The run is filed under "trash-bin" although runOf names another category inside it: the view
    // finds its run by the map key.
    environment->setCategoryRuns({{"trash-bin", runOf({item("one", 5)})}});
    CategoryResultView view(SidebarItem::trashBin, "trash-bin", *environment);
    view.show();
    Parts parts = partsOf(view);
    EXPECT_EQ(parts.caption->text(), QStringLiteral("1 items — 5 bytes reclaimable"));

    parts.quarantine->click();
    auto *confirmation = view.findChild<QMessageBox *>(QStringLiteral("quarantineConfirmation"));
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), QStringLiteral("Move 1 item to quarantine?"));
    buttonWithText(*confirmation, QStringLiteral("Cancel"))->click();
    // Cancelling leaves the stored run as it was, with its one item.
    EXPECT_EQ(environment->categoryRuns().at("trash-bin").items.size(), 1u);

    // The closed dialog is removed only when events are processed. Without this wait, the lookup
    // after the second click could return the cancelled dialog instead of the new one.
    SORREL_WAIT_UNTIL(view.findChild<QMessageBox *>(QStringLiteral("quarantineConfirmation")) ==
                          nullptr,
                      SorrelTesting::eventWaitMs);
    parts.quarantine->click();
    confirmation = view.findChild<QMessageBox *>(QStringLiteral("quarantineConfirmation"));
    ASSERT_NE(confirmation, nullptr);
    buttonWithText(*confirmation, QStringLiteral("Quarantine"))->click();
    ASSERT_TRUE(StateTesting::waitUntil(
        [&] { return environment->categoryRuns().at("trash-bin").items.empty(); }));
    // A second wait, because the view may catch up only after the stored run has already become
    // empty.
    SORREL_WAIT_EQ(view.shownContent(), CategoryContent::nothingFound, SorrelTesting::eventWaitMs);
    // The run still exists, only without items. So the screen says that nothing was found and
    // offers a rescan, instead of claiming that no scan took place.
    EXPECT_EQ(parts.empty->textLabel()->text(), QStringLiteral("Nothing found"));
    EXPECT_EQ(parts.caption->text(), QStringLiteral("0 items — Zero KB reclaimable"));
    EXPECT_EQ(parts.scan->text(), QStringLiteral("Rescan"));
    EXPECT_EQ(view.findChild<QMessageBox *>(QStringLiteral("quarantineFailureAlert")), nullptr);
}

// The privacy traces' reasons ended in "…" at 960 px, cutting off their safety warning.
TEST(CategoryResultTexts, OnlyThePrivacyTracesReasonsWrap)
{
    // The category ID alone decides about wrapping, whatever the length of a reason; these five
    // keep their reason on one line.
    for (const char *category :
         {"system-junk", "trash-bin", "large-old-files", "downloads", "developer-junk"})
        EXPECT_FALSE(CategoryResult::wrapsReasons(category)) << category;
    EXPECT_TRUE(CategoryResult::wrapsReasons("privacy-traces"));
}

TEST_F(CategoryResultViewTest, APrivacyTraceShowsItsWholeReasonAtTheLeastWidth)
{
    const QString reason = QStringLiteral(
        "Safari Browsing History — records your actual browsing/activity history; clearing this "
        "permanently removes it, it does not come back.");
    // The name is short and the reason long, so it is the detail text that needs more than one
    // line.
    ScanItem history = item("History.db", 16000, CleanupRiskLevel::review);
    history.reason = reason.toStdString();
    auto environment = makeEnvironment();
    environment->setCategoryRuns({{"privacy-traces", runOf({history})}});
    CategoryResultView view(SidebarItem::privacyAudit, "privacy-traces", *environment);
    // The content area beside the sidebar at the window's least width.
    view.resize(740, 600);
    view.show();
    const Parts parts = partsOf(view);
    ASSERT_TRUE(parts.complete());
    // Asks the delegate for the lines it lays out at the list's real width. That width is known
    // only after the view has been resized and shown.
    const CheckableRowLines lines = parts.list->checkableDelegate()->lines(
        parts.list->viewport()->width(), parts.list->model()->index(0, 0));
    // More than one line proves that the text wrapped. The comparison below drops spaces on both
    // sides because a break can swallow the space where it falls.
    EXPECT_GT(lines.detail.size(), 1);
    // Every character is there, whatever the breaks.
    EXPECT_EQ(lines.detail.join(QString()).remove(QLatin1Char(' ')),
              QString(reason).remove(QLatin1Char(' ')));
}
