/*
 * Checks the duplicate-files screen at two levels: the text, ordering and selection functions on
 * hand-made groups, then the whole view driven by clicks. In the view tests a fake finder supplies
 * the groups and a fake quarantine takes or refuses the copies; both are set up before the
 * environment and the view are built. A scan fills the list and ticks the copies that are not
 * kept, the footer sums them, and the quarantine button leads through a confirmation to the
 * request. Searches and requests finish asynchronously, so a gate holds them where a passing state
 * is checked.
 */
#include "SorrelApp/screens/DuplicateFilesView.h"
#include "SorrelApp/screens/kit/CheckableList.h"
#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ScanProgressBar.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/tests/support/ScreenTesting.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "testing/EventWaits.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

using namespace SorrelApp;
using SorrelCore::DuplicateGroup;
using SorrelCore::OperationProgress;
using SorrelCore::ScanItem;
using SorrelCore::Uuid;

namespace {

// Each call makes a new id, so copies with the same name and size still differ, and tests must
// take ids from the built group to compare selections. The path is only a label, as no file is
// created.
ScanItem copy(const std::string &name, std::int64_t size)
{
    return {.id = Uuid::generate(),
            .path = std::filesystem::path("/home/ana/Downloads") / name,
            .displayName = name,
            .sizeBytes = size,
            .categoryID = "duplicate-files"};
}

// A group of the copies, keeping the one at `keep`.
DuplicateGroup groupOf(std::vector<ScanItem> items, std::size_t keep = 0)
{
    // The id is read before the vector is moved: arguments of one call have no fixed evaluation
    // order across them, so this may not be folded into the call below. `keep` must be below
    // items.size(), which rules out an empty group.
    const Uuid kept = items[keep].id;
    return DuplicateGroup(Uuid::generate(), std::move(items),
                          SorrelCore::DuplicateMatchMethod::fullContentHash, kept);
}

} // namespace

TEST(DuplicateFilesTexts, ProgressLabel)
{
    // Without progress the label is a fixed text, without totalUnits it counts up, and with
    // totalUnits it is a fraction. Numbers are printed as they come, so "1 files", 7 of 5 and -2
    // of 5 are expected, and a total of 0 still counts as a total.
    const struct
    {
        std::optional<OperationProgress> progress;
        QString text;
    } cases[] = {
        {std::nullopt, QStringLiteral("Enumerating files…")},
        {OperationProgress{.unitsCompleted = 1}, QStringLiteral("1 files enumerated")},
        {OperationProgress{.unitsCompleted = 12345, .currentItemLabel = "x"},
         QStringLiteral("12345 files enumerated")},
        {OperationProgress{.unitsCompleted = 0, .totalUnits = 0}, QStringLiteral("0 of 0 checked")},
        {OperationProgress{.unitsCompleted = 7, .totalUnits = 5}, QStringLiteral("7 of 5 checked")},
        {OperationProgress{.unitsCompleted = -2, .totalUnits = 5},
         QStringLiteral("-2 of 5 checked")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(duplicateProgressLabel(c.progress), c.text) << c.text.toStdString();
}

TEST(DuplicateFilesTexts, GroupsCountsOrderAndSeeding)
{
    // The second group keeps its last copy and mixes sizes, so code that takes the first copy as
    // the kept one gives a different result here.
    const std::vector<DuplicateGroup> groups{
        groupOf({copy("a.iso", 1'000'000), copy("a copy.iso", 1'000'000)}),
        groupOf({copy("small", 10), copy("big", 30), copy("big too", 30)}, 2)};
    // Two copies of 1,000,000 bytes give 2 MB: the kept copy counts towards the total, and units
    // are decimal.
    EXPECT_EQ(DuplicateFiles::countLine({groups[0]}), QStringLiteral("1 groups — 2 MB total"));
    EXPECT_EQ(DuplicateFiles::sectionHeader(groups[0]), QStringLiteral("2 copies — 1 MB"));
    // The header shows the size of one copy, not a sum. Here it is the 10 bytes of "small", the
    // first item, although the kept copy has 30.
    EXPECT_EQ(DuplicateFiles::sectionHeader(groups[1]), QStringLiteral("3 copies — 10 bytes"));
    // Largest first: 30, 30, 10. The two equal sizes come out in the order they were given.
    const auto sorted = DuplicateFiles::sortedItems(groups[1]);
    EXPECT_EQ(sorted[0].displayName, "big");
    EXPECT_EQ(sorted[1].displayName, "big too");
    EXPECT_EQ(sorted[2].displayName, "small");

    const std::set<Uuid> seeded = DuplicateFiles::seedSelection(groups);
    // Group 0 keeps index 0 and so gives item 1; group 1 keeps index 2 and so gives items 0 and 1.
    EXPECT_EQ(seeded, (std::set<Uuid>{groups[0].items()[1].id, groups[1].items()[0].id,
                                      groups[1].items()[1].id}));
    EXPECT_TRUE(DuplicateFiles::seedSelection({}).empty());
    // The result follows the order of the groups, not of the ids, and the unknown id is dropped.
    // "a.iso" is its group's kept copy and is still returned, so this lookup does not filter kept
    // copies; the seeding and the list's refusal to tick them keep them out.
    const auto chosen = DuplicateFiles::selectedItems(
        groups, {groups[1].items()[1].id, groups[0].items()[0].id, Uuid::generate()});
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].displayName, "a.iso");
    EXPECT_EQ(chosen[1].displayName, "big");
    EXPECT_EQ(DuplicateFiles::allItems(groups).size(), 5u);

    // The arguments are a running scan and existing results; the running scan wins when both are
    // true.
    EXPECT_EQ(scanButtonText(false, false), QStringLiteral("Scan"));
    EXPECT_EQ(scanButtonText(false, true), QStringLiteral("Rescan"));
    EXPECT_EQ(scanButtonText(true, true), QStringLiteral("Scanning…"));
    EXPECT_EQ(DuplicateFiles::confirmationTitle(1),
              QStringLiteral("Move 1 duplicate to quarantine?"));
    EXPECT_EQ(DuplicateFiles::confirmationTitle(2),
              QStringLiteral("Move 2 duplicates to quarantine?"));
    EXPECT_EQ(DuplicateFiles::confirmationMessage(1'000'000),
              QStringLiteral("The item marked KEEP in each group is never selected — at least one "
                             "copy always remains. 1 MB will be freed."));
}

namespace {
class DuplicateFilesViewTest : public StateTesting::StateTest
{};
} // namespace

TEST_F(DuplicateFilesViewTest, SearchesShowsGroupsAndReseedsAfterAQuarantineWithFailures)
{
    // Declared before the environment and the view, so it is destroyed after them and the finder's
    // reference to it stays valid.
    StateTesting::Gate gate;
    fakes.duplicates->onFind = [&](const auto &, const StateTesting::ProgressFn &progress,
                                   std::stop_token stop) {
        // Progress is sent before the finder blocks. Once the gate reports an arrival, the 3 is
        // already on its way and the label check below has only its delivery to wait for.
        progress({.unitsCompleted = 3});
        gate.pass(stop);
        return std::vector<DuplicateGroup>{
            groupOf({copy("a.iso", 1'000'000), copy("a copy.iso", 1'000'000)}),
            groupOf({copy("b.txt", 40), copy("b copy.txt", 40), copy("b stuck.txt", 40)})};
    };
    fakes.quarantine->onQuarantine =
        ScreenTesting::quarantineRefusing("b stuck.txt", "fileNotFound");
    auto environment = makeEnvironment();
    DuplicateFilesView view(*environment);
    view.resize(900, 600);
    view.show();
    auto *scan = view.findChild<QPushButton *>(QStringLiteral("scanButton"));
    auto *empty = view.findChild<EmptyOrBusyBlock *>();
    auto *list = view.findChild<CheckableListView *>(QStringLiteral("groupList"));
    auto *summary = view.findChild<QLabel *>(QStringLiteral("selectionSummary"));
    auto *countLine = view.findChild<QLabel *>(QStringLiteral("countLine"));
    ASSERT_TRUE(scan && empty && list && summary && countLine);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Duplicate Files"));
    EXPECT_EQ(scan->text(), QStringLiteral("Scan"));
    EXPECT_EQ(empty->textLabel()->text(), QStringLiteral("No duplicates found yet — run a scan"));
    EXPECT_EQ(empty->symbol()->symbolName(), QStringLiteral("doc.on.doc"));
    EXPECT_TRUE(countLine->isHidden());

    scan->click();
    ASSERT_TRUE(gate.waitForArrivals());
    EXPECT_EQ(scan->text(), QStringLiteral("Scanning…"));
    EXPECT_FALSE(scan->isEnabled());
    EXPECT_TRUE(empty->isBusy());
    SORREL_WAIT_EQ(empty->progressBar()->statusLabel(), QStringLiteral("3 files enumerated"),
                   SorrelTesting::eventWaitMs);
    gate.open();
    // Opening the gate only lets the finder go on; the results count as present when the
    // environment reports the search finished.
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !environment->isFindingDuplicateFiles(); }));

    EXPECT_EQ(scan->text(), QStringLiteral("Rescan"));
    // The total is 2 * 1,000,000 + 3 * 40 = 2,000,120 bytes, shown as 2 MB.
    EXPECT_EQ(countLine->text(), QStringLiteral("2 groups — 2 MB total"));
    auto *model = list->checkableModel();
    // Headers are rows too: two headers, two copies and three copies make 7, so row 0 is a header
    // and row 1 the first group's first copy.
    ASSERT_EQ(model->rowCount(), 7);
    EXPECT_EQ(model->rows()[0].title, QStringLiteral("2 copies — 1 MB"));
    EXPECT_TRUE(model->rows()[0].isSection);
    // The kept copy: KEEP, unticked, not tickable, named for assistive technology.
    const CheckableRow &keeper = model->rows()[1];
    EXPECT_EQ(keeper.badge, QStringLiteral("KEEP"));
    EXPECT_FALSE(keeper.checkable);
    EXPECT_EQ(model->index(1).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("a.iso, recommended to keep, not selectable"));
    EXPECT_EQ(model->index(2).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Select a copy.iso"));
    // The model itself refuses the tick, so a kept copy cannot be selected by going round the
    // checkbox.
    EXPECT_FALSE(model->setData(model->index(1), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(summary->text(), QStringLiteral("3 selected — 1 MB"));

    // Untick one by hand; the quarantine re-seeds every surviving copy but the kept ones.
    model->setData(model->index(2), Qt::Unchecked, Qt::CheckStateRole);
    // The 1,000,000-byte copy leaves the sum, and the two ticked 40-byte copies remain.
    EXPECT_EQ(summary->text(), QStringLiteral("2 selected — 80 bytes"));
    view.findChild<QPushButton *>(QStringLiteral("quarantineButton"))->click();
    // The dialog is looked up straight after the click, so the click has to return with the dialog
    // open instead of blocking until it is answered.
    auto *confirmation = view.findChild<QMessageBox *>(QStringLiteral("quarantineConfirmation"));
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), QStringLiteral("Move 2 duplicates to quarantine?"));
    buttonWithText(*confirmation, QStringLiteral("Quarantine"))->click();

    QMessageBox *alert = ScreenTesting::waitForFailureAlert(view);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Some items couldn't be quarantined"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("b stuck.txt: fileNotFound"));
    // The second group keeps its kept copy and the stuck one; the user's untick is gone.
    EXPECT_EQ(countLine->text(), QStringLiteral("2 groups — 2 MB total"));
    // Only "b copy.txt" has moved: two headers and four copies remain.
    EXPECT_EQ(model->rowCount(), 6);
    // Ticked again are "a copy.iso" with 1,000,000 bytes, unticked by hand before, and "b
    // stuck.txt" with 40.
    EXPECT_EQ(summary->text(), QStringLiteral("2 selected — 1 MB"));
    EXPECT_TRUE(ScreenTesting::closeAlert(*alert));
}

TEST_F(DuplicateFilesViewTest, TheFooterSaysQuarantiningForTheWholeRequest)
{
    // A request of thousands of duplicates runs for a while: the footer says so until it ends.
    fakes.duplicates->onFind = [](const auto &, const StateTesting::ProgressFn &, std::stop_token) {
        return std::vector<DuplicateGroup>{
            groupOf({copy("a.iso", 1'000), copy("a copy.iso", 1'000), copy("a more.iso", 1'000)})};
    };
    // As in the test above, the gate must outlive the environment whose request waits on it.
    StateTesting::Gate gate;
    fakes.quarantine->onQuarantine = ScreenTesting::quarantineHeldAt(gate);
    auto environment = makeEnvironment();
    DuplicateFilesView view(*environment);
    view.show();
    auto *quarantine = view.findChild<QPushButton *>(QStringLiteral("quarantineButton"));
    ASSERT_NE(quarantine, nullptr);
    view.findChild<QPushButton *>(QStringLiteral("scanButton"))->click();
    // The button is enabled once the two copies that are not kept are seeded. Waiting for the end
    // of the search alone could click it too early.
    ASSERT_TRUE(StateTesting::waitUntil(
        [&] { return !environment->isFindingDuplicateFiles() && quarantine->isEnabled(); }));
    quarantine->click();
    auto *confirmation = view.findChild<QMessageBox *>(QStringLiteral("quarantineConfirmation"));
    ASSERT_NE(confirmation, nullptr);
    buttonWithText(*confirmation, QStringLiteral("Quarantine"))->click();

    // The request is still held at the gate when this runs, so the footer is checked during the
    // request and not after it.
    ScreenTesting::expectQuarantiningWhileHeld(gate, *quarantine, *environment);
}
