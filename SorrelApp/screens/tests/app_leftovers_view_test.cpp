/*
 * Tests the app leftovers screen at three depths: its text and ordering functions, the view over
 * fake engines, and the view over the real inventory, search and quarantine in a temporary home.
 * The view tests drive the buttons and list as a user would: scan, tick rows, press the quarantine
 * button, confirm in the message box, then wait for the environment's state to change. Searches
 * and quarantine requests finish later, so results are read after a wait. Where a test must look
 * at a state in between, a gate holds the fake engine's work.
 */
#include "SorrelApp/screens/AppLeftoversView.h"
#include "SorrelApp/screens/kit/CheckableList.h"
#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ScanProgressBar.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/tests/support/ScreenTesting.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "apps/DefaultAppInventoryEngine.h"
#include "apps/DefaultAppLeftoverEngine.h"
#include "core/AppLeftoverGroup.h"
#include "core/QuarantineItem.h"
#include "testing/EventWaits.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace SorrelApp;
using SorrelCore::AppLeftoverGroup;
using SorrelCore::OperationProgress;
using SorrelCore::ScanItem;
using SorrelCore::Uuid;

namespace {

// The id is new on each call, so two items with the same name stay distinct. The path is just a
// label for these tests; no file is created.
ScanItem item(const char *name, std::int64_t size)
{
    return {.id = Uuid::generate(),
            .path = std::filesystem::path("/tmp/sorrel-leftovers-test") / name,
            .displayName = name,
            .sizeBytes = size,
            .categoryID = "app-leftovers",
            .reason = "Leftover"};
}

// Uses the bundle ID as the group's id too, so a test that needs separate groups must give them
// different bundle IDs.
AppLeftoverGroup group(const char *bundleID, std::vector<ScanItem> items, double score = 0.95)
{
    return {.id = bundleID,
            .bundleID = bundleID,
            .isOrphaned = true,
            .items = std::move(items),
            .confidenceScore = score};
}

// Flattens the rows into one list and marks section headers with "# ", so a single comparison
// checks the order, the grouping and the kind of row.
std::vector<QString> titles(const std::vector<CheckableRow> &rows)
{
    std::vector<QString> result;
    for (const CheckableRow &row : rows)
        result.push_back(row.isSection ? QStringLiteral("# ") + row.title : row.title);
    return result;
}

} // namespace

TEST(AppLeftoversTexts, OrdersWithTiesConfidenceAndCounts)
{
    // Equal totals keep the stored order; equal sizes keep theirs within a section.
    const std::vector<AppLeftoverGroup> groups{
        group("com.small", {item("s", 5)}),
        group("com.first", {item("a", 10), item("b", 20), item("c", 10)}, 0.29),
        group("com.second", {item("d", 40)}),
        group("com.empty", {}),
    };
    // The group totals are 5, 40, 40 and 0. com.first and com.second tie at 40 and keep their
    // stored order, and the empty group still gets a header at the end. Within com.first, b leads
    // with 20, and a and c tie at 10.
    const auto rows = AppLeftovers::rows(groups);
    EXPECT_EQ(titles(rows), (std::vector<QString>{"# com.first", "b", "a", "c", "# com.second", "d",
                                                  "# com.small", "s", "# com.empty"}));
    // The percentage is cut off, not rounded: 0.29 × 100 is slightly below 29 in binary floating
    // point and shows as 28.
    EXPECT_EQ(rows[0].trailing, QStringLiteral("confidence 28%"));
    EXPECT_FALSE(rows[0].checkable);
    EXPECT_EQ(rows[1].trailing, QStringLiteral("20 bytes"));
    EXPECT_EQ(rows[1].path, QStringLiteral("/tmp/sorrel-leftovers-test/b"));

    const struct
    {
        double score;
        int percent;
    } scores[] = {{0.29, 28}, {0.95, 95}, {1.0, 100}, {0.0, 0}, {0.999, 99}};
    for (const auto &s : scores)
        EXPECT_EQ(AppLeftovers::confidencePercent(s.score), s.percent) << s.score;

    EXPECT_EQ(AppLeftovers::summaryText({group("one", {item("x", 4096)})}),
              QStringLiteral("1 apps — 4 KB total"));
    // 5 + 40 + 40 + 0 = 85 bytes. The empty group counts as an app as well, hence 4.
    EXPECT_EQ(AppLeftovers::summaryText(groups), QStringLiteral("4 apps — 85 bytes total"));

    const struct
    {
        // A running search decides the text by itself; whether groups exist matters only when none
        // is running.
        bool finding, hasGroups;
        const char *text;
    } buttons[] = {{false, false, "Scan"},
                   {false, true, "Rescan"},
                   {true, false, "Scanning…"},
                   {true, true, "Scanning…"}};
    for (const auto &b : buttons)
        EXPECT_EQ(scanButtonText(b.finding, b.hasGroups), QString::fromUtf8(b.text)) << b.text;

    EXPECT_EQ(AppLeftovers::confirmationTitle(1), QStringLiteral("Move 1 item to quarantine?"));
    EXPECT_EQ(AppLeftovers::confirmationTitle(3), QStringLiteral("Move 3 items to quarantine?"));
    EXPECT_EQ(AppLeftovers::confirmationMessage(4096),
              QStringLiteral("These belong to apps that are no longer installed. 4 KB will be "
                             "freed."));

    // The selection in stored order; ids of vanished items count nowhere.
    const std::set<Uuid> ticked{groups[2].items[0].id, groups[1].items[0].id, Uuid::generate()};
    // The set is ordered by random ids, so getting "a" before "d" reliably requires walking the
    // groups and not the set.
    std::vector<std::string> names;
    for (const ScanItem &i : AppLeftovers::selectedItems(groups, ticked))
        names.push_back(i.displayName);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "d"}));
}

namespace {

class AppLeftoversViewTest : public StateTesting::StateTest
{
protected:
    using Parts = ScreenTesting::Parts;

    static Parts partsOf(const AppLeftoversView &view)
    {
        return ScreenTesting::partsOf(view, QStringLiteral("itemList"));
    }
};

} // namespace

TEST_F(AppLeftoversViewTest, ScanShowsProgressThenSections)
{
    // Declared before the environment so that it outlives it; the fake search refers to the gate
    // by reference.
    StateTesting::Gate gate;
    fakes.leftovers->onFind = [&](const auto &, const auto &progress, std::stop_token stop) {
        // The progress callback may be empty, so it is tested before the call. Progress is
        // reported before the gate, which means the view can already have it while the search is
        // held.
        if (progress)
            progress(OperationProgress{.unitsCompleted = 1, .totalUnits = 0});
        gate.pass(stop);
        return std::vector<AppLeftoverGroup>{group("com.gone", {item("Caches", 300)}, 0.29)};
    };
    auto environment = makeEnvironment();
    AppLeftoversView view(*environment);
    view.resize(900, 600);
    view.show();
    Parts parts = partsOf(view);
    ASSERT_TRUE(parts.complete());

    EXPECT_EQ(parts.scan->text(), QStringLiteral("Scan"));
    EXPECT_TRUE(parts.count->isHidden());
    EXPECT_EQ(parts.empty->textLabel()->text(),
              QStringLiteral("No leftovers found yet — run a scan"));
    EXPECT_EQ(parts.empty->symbol()->symbolName(), QStringLiteral("app.badge.checkmark"));

    parts.scan->click();
    // The click only starts the search. Waiting until it reaches the gate makes sure the checks
    // below see a search in progress.
    ASSERT_TRUE(gate.waitForArrivals());
    EXPECT_EQ(parts.scan->text(), QStringLiteral("Scanning…"));
    EXPECT_FALSE(parts.scan->isEnabled());
    EXPECT_TRUE(parts.empty->isBusy());
    // A total of 0: an indeterminate bar with the busy word.
    EXPECT_EQ(parts.empty->progressBar()->statusLabel(), QStringLiteral("Scanning…"));

    gate.open();
    // The result arrives after the gate opens, so the texts are read once the environment reports
    // the end of the search.
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !environment->isFindingAppLeftovers(); }));
    EXPECT_EQ(parts.scan->text(), QStringLiteral("Rescan"));
    EXPECT_TRUE(parts.scan->isEnabled());
    EXPECT_EQ(parts.count->text(), QStringLiteral("1 apps — 300 bytes total"));
    EXPECT_EQ(titles(parts.list->checkableModel()->rows()),
              (std::vector<QString>{"# com.gone", "Caches"}));
    // A new result starts with nothing ticked, and without a selection the quarantine button stays
    // disabled.
    EXPECT_EQ(parts.summary->text(), QStringLiteral("0 selected — Zero KB"));
    EXPECT_FALSE(parts.quarantine->isEnabled());
}

TEST_F(AppLeftoversViewTest, RefusedItemsStayListedUntickedAndEmptiedGroupsGo)
{
    // The fake reads this through a reference, so the same item is refused in the first request
    // and accepted in the second.
    bool refuseStuck = true;
    fakes.quarantine->onQuarantine = ScreenTesting::quarantineRefusing(
        [&refuseStuck](const ScanItem &offered) {
            return refuseStuck && offered.displayName == "stuck";
        },
        "protectedPath");
    auto environment = makeEnvironment();
    // Puts a result straight into the search state, so this test needs no scan.
    environment->appLeftoverSearch().setResult(
        {group("com.a", {item("one", 100), item("stuck", 50)}), group("com.b", {item("two", 10)})});
    AppLeftoversView view(*environment);
    view.resize(900, 600);
    view.show();
    Parts parts = partsOf(view);
    auto *model = parts.list->checkableModel();
    // Section rows cannot be ticked.
    EXPECT_FALSE(model->setData(model->index(0), Qt::Checked, Qt::CheckStateRole));
    // Runs over the section rows too, which refuse the tick. Of the five rows three are items, and
    // their sizes give 100 + 50 + 10 = 160 bytes.
    for (int row = 0; row < model->rowCount(); ++row)
        model->setData(model->index(row), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(view.selectedIDs().size(), 3u);
    EXPECT_EQ(parts.summary->text(), QStringLiteral("3 selected — 160 bytes"));

    parts.quarantine->click();
    // The lookup right after the click works because the dialog is opened without blocking and is
    // a child of the view.
    auto *confirmation = view.findChild<QMessageBox *>(QStringLiteral("quarantineConfirmation"));
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), QStringLiteral("Move 3 items to quarantine?"));
    EXPECT_EQ(confirmation->informativeText(),
              QStringLiteral("These belong to apps that are no longer installed. 160 bytes will "
                             "be freed."));
    buttonWithText(*confirmation, QStringLiteral("Quarantine"))->click();

    // The request runs on after the confirmation, so the alert has to be waited for.
    QMessageBox *alert = ScreenTesting::waitForFailureAlert(view);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Some items couldn't be quarantined"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("stuck: protectedPath"));
    // "one" and "two" were moved. com.b has no items left and disappears, while com.a stays with
    // the refused item and its 50 bytes.
    EXPECT_EQ(titles(model->rows()), (std::vector<QString>{"# com.a", "stuck"}));
    // The refused item loses its tick as well, so a second attempt needs a deliberate new
    // selection.
    EXPECT_TRUE(view.selectedIDs().empty());
    EXPECT_EQ(parts.count->text(), QStringLiteral("1 apps — 50 bytes total"));
    EXPECT_TRUE(ScreenTesting::closeAlert(*alert));

    // Moving the last item brings back the empty state.
    refuseStuck = false;
    // Row 0 is the section header, so the remaining item is at row 1.
    model->setData(model->index(1), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(parts.summary->text(), QStringLiteral("1 selected — 50 bytes"));
    parts.quarantine->click();
    // Looked up again because this is a new request; the singular text below shows that the dialog
    // belongs to it and not to the first one.
    confirmation = view.findChild<QMessageBox *>(QStringLiteral("quarantineConfirmation"));
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), QStringLiteral("Move 1 item to quarantine?"));
    buttonWithText(*confirmation, QStringLiteral("Quarantine"))->click();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return environment->appLeftoverGroups().empty(); }));
    // A separate wait, since the view may follow the environment's change a little later.
    SORREL_WAIT_UNTIL(parts.empty->isVisible(), SorrelTesting::eventWaitMs);
    EXPECT_EQ(parts.scan->text(), QStringLiteral("Scan"));
    EXPECT_TRUE(parts.count->isHidden());
}

// The real inventory, leftover search and quarantine over a temporary home: the folder a removed
// application left in Application Support is found, quarantined from the screen and restored
// through the state object byte for byte.
TEST_F(AppLeftoversViewTest, ALeftoverFolderIsQuarantinedAndRestoredByteForByte)
{
    namespace fs = std::filesystem;
    // The folder name doubles as the bundle ID that the search is expected to report.
    const fs::path leftover = home.home() / "Library" / "Application Support" / "com.example.gone";
    // Contains each byte value once, including zero and both line break characters, so a copy that
    // treats the data as text or stops at a zero byte would be noticed.
    std::string binary;
    for (int byte = 0; byte < 256; ++byte)
        binary.push_back(static_cast<char>(byte));
    const std::vector<std::pair<fs::path, std::string>> files{
        {leftover / "state.bin", binary},
        {leftover / "Profiles" / "default" / "settings.json", "{\"theme\": \"dark\"}\n"},
    };
    for (const auto &[path, bytes] : files)
        SorrelTesting::writeFile(path, bytes);
    // An empty applications folder gives the inventory a place to look with no installed app in
    // it, which is what makes the folder above a leftover.
    fs::create_directories(home.home() / "Applications");

    AppEnvironment::Dependencies deps = withFileSystemQuarantine();
    // The inventory is pointed at the temporary folder, so apps installed on the machine running
    // the test do not affect the result.
    deps.appInventoryEngine = std::make_shared<SorrelApps::DefaultAppInventoryEngine>(
        std::vector<fs::path>{home.home() / "Applications"}, /*inspectSigning=*/false);
    deps.appLeftoverEngine = std::make_shared<SorrelApps::DefaultAppLeftoverEngine>(home.home());
    auto environment = makeEnvironment(std::move(deps));

    AppLeftoversView view(*environment);
    view.resize(900, 600);
    view.show();
    Parts parts = partsOf(view);
    parts.scan->click();
    // Both conditions are needed: the search flag alone is also false before a search has begun.
    ASSERT_TRUE(StateTesting::waitUntil([&] {
        return !environment->isFindingAppLeftovers() && !environment->appLeftoverGroups().empty();
    }));
    ASSERT_EQ(environment->appLeftoverGroups().size(), 1U);
    // A copy, because the quarantine below empties the environment's groups while the ids and
    // paths are still needed.
    const AppLeftoverGroup found = environment->appLeftoverGroups().front();
    EXPECT_EQ(found.bundleID, "com.example.gone");
    ASSERT_EQ(found.items.size(), 1U);
    EXPECT_EQ(found.items.front().path, leftover);

    // Tick the folder's box with the mouse, then quarantine it.
    SORREL_WAIT_UNTIL(parts.list->isVisible(), SorrelTesting::eventWaitMs);
    // Rows are found by the text form of the item's id.
    const int row = parts.list->checkableModel()->rowOf(
        QString::fromStdString(found.items.front().id.toText()));
    // Above 0 because an item always has its section header before it.
    ASSERT_GT(row, 0);
    // Item views receive mouse events on their viewport, so the click goes there and not to the
    // list itself.
    QTest::mouseClick(parts.list->viewport(), Qt::LeftButton, {}, parts.list->checkboxCentre(row));
    EXPECT_EQ(view.selectedIDs().size(), 1U);
    parts.quarantine->click();
    auto *confirmation = view.findChild<QMessageBox *>(QStringLiteral("quarantineConfirmation"));
    ASSERT_NE(confirmation, nullptr);
    buttonWithText(*confirmation, QStringLiteral("Quarantine"))->click();
    // The group can vanish before the whole request is over, so the end of quarantining is awaited
    // too before the disk and the records are checked.
    ASSERT_TRUE(StateTesting::waitUntil([&] {
        return environment->appLeftoverGroups().empty() && !environment->isQuarantining();
    }));
    EXPECT_EQ(view.findChild<QMessageBox *>(QStringLiteral("quarantineFailureAlert")), nullptr);
    EXPECT_FALSE(fs::exists(leftover));
    SORREL_WAIT_UNTIL(parts.empty->isVisible(), SorrelTesting::eventWaitMs);
    ASSERT_EQ(environment->quarantineItems().size(), 1U);
    // Copied so that it stays valid when restoring removes the entry from the environment's list.
    const SorrelCore::QuarantineItem record = environment->quarantineItems().front();
    EXPECT_EQ(record.originalPath, leftover);
    EXPECT_EQ(record.categoryID, "app-leftovers");

    // The outer optional tells whether the callback has run, the inner one holds the error text. A
    // successful restore therefore gives an outer value that contains nothing.
    std::optional<std::optional<std::string>> restored;
    environment->restoreQuarantineItem(record,
                                       [&](std::optional<std::string> error) { restored = error; });
    ASSERT_TRUE(StateTesting::waitUntil([&] { return restored.has_value(); }));
    EXPECT_EQ(*restored, std::nullopt);
    // The second file lies two folders deeper, so this also shows that the subfolders came back.
    for (const auto &[path, bytes] : files)
        EXPECT_EQ(SorrelTesting::readFile(path), bytes) << path;
    EXPECT_TRUE(environment->quarantineItems().empty());
}

TEST_F(AppLeftoversViewTest, TheFooterSaysQuarantiningForTheWholeRequest)
{
    // A request of many leftovers runs for a while: the footer says so until it has ended.
    StateTesting::Gate gate;
    // Holds the quarantine at the gate, which keeps the request running long enough to look at the
    // footer.
    fakes.quarantine->onQuarantine = ScreenTesting::quarantineHeldAt(gate);
    auto environment = makeEnvironment();
    environment->appLeftoverSearch().setResult({group("com.a", {item("one", 100)})});
    AppLeftoversView view(*environment);
    view.show();
    const Parts parts = partsOf(view);
    ScreenTesting::tickEveryRow(*parts.list->checkableModel());
    parts.quarantine->click();
    auto *confirmation = view.findChild<QMessageBox *>(QStringLiteral("quarantineConfirmation"));
    ASSERT_NE(confirmation, nullptr);
    buttonWithText(*confirmation, QStringLiteral("Quarantine"))->click();

    // Called while the request is still held, with the button whose state is checked and the
    // environment that tracks the request.
    ScreenTesting::expectQuarantiningWhileHeld(gate, *parts.quarantine, *environment);
}
