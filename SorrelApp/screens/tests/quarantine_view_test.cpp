/*
 * Checks the quarantine screen at two levels: first the static functions that turn items into
 * texts, rows and a choice of content, then the live view. The view tests build an AppEnvironment
 * from fakes or from the real engine, show the view, and wait for its first reload before they put
 * items in or press buttons. Presses go through real mouse events on the list, and dialogs are
 * found by object name. Engine calls and reloads finish later, so results are awaited, while
 * dialogs opened or answered by a click are checked at once.
 */
#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"
#include "SorrelApp/cleanup/QuarantineEngineError.h"
#include "SorrelApp/screens/QuarantineView.h"
#include "SorrelApp/screens/kit/ActionList.h"
#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ScanProgressBar.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "core/QuarantineItem.h"
#include "persistence/Database.h"
#include "persistence/SQLiteQuarantineStore.h"
#include "testing/EventWaits.h"
#include "testing/TempFolder.h"
#include "testing/TimeZone.h"

#include <gtest/gtest.h>

#include <chrono>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

using namespace SorrelApp;
using SorrelCore::QuarantineItem;
using SorrelCore::Uuid;
namespace fs = std::filesystem;

namespace {

// Builds an item from its original path, size and time in Unix seconds; the file name is reused
// under a fixed folder and nothing is written to disk. Retention ends 30 * 86400 = 2,592,000
// seconds after quarantine, so an item of 17 June is kept until 17 July.
QuarantineItem itemAt(const fs::path &original, std::int64_t size, double quarantinedAt = 0)
{
    return {.id = Uuid::generate(),
            .originalPath = original,
            .quarantinedPath = fs::path("/tmp/sorrel-quarantine-view-test") / original.filename(),
            .categoryID = "downloads",
            .sizeBytes = size,
            .quarantinedAt = SorrelCore::fromUnixSeconds(quarantinedAt),
            .retentionExpiresAt = SorrelCore::fromUnixSeconds(quarantinedAt + 30 * 86400)};
}

} // namespace

TEST(QuarantineScreenTexts, CountDateAndFailureTexts)
{
    // Holds the zone at UTC until the test ends, so that local dates do not depend on the machine:
    // 1,781,690,700 is 10:05 on 17 June there.
    const SorrelTesting::ScopedTimeZone utc("UTC");
    const QuarantineItem a = itemAt("/home/u/Downloads/a.txt", 4096, 1'781'690'700); // 17 Jun 2026
    const QuarantineItem b = itemAt("/home/u/b", 1'500'000);
    const struct
    {
        // Sizes are summed before they are formatted, in units of 1000: 4096 gives 4 KB, and 4096
        // + 1,500,000 = 1,504,096 gives 1.5 MB. With units of 1024 the second would round to 1.4.
        const char *name;
        std::vector<QuarantineItem> items;
        QString countLine;
    } counts[] = {
        {"empty: no line", {}, QString()},
        {"one item keeps the plural", {a}, QStringLiteral("1 items — 4 KB")},
        {"two items", {a, b}, QStringLiteral("2 items — 1.5 MB")},
    };
    for (const auto &c : counts)
        EXPECT_EQ(QuarantineScreen::countLine(c.items), c.countLine) << c.name;

    // The dates in the user's own style (their forms are tested with the kit's texts).
    EXPECT_EQ(QuarantineScreen::dateLine(a),
              QStringLiteral("Quarantined ") + dateTimeText(a.quarantinedAt) +
                  QStringLiteral(" · retained until ") + dateText(a.retentionExpiresAt));
    EXPECT_EQ(QuarantineScreen::itemName(a), QStringLiteral("a.txt"));
    EXPECT_EQ(QuarantineScreen::restoreFailureText(a, "restoreDestinationOccupied"),
              QStringLiteral("a.txt couldn't be restored: restoreDestinationOccupied"));
    EXPECT_EQ(QuarantineScreen::deleteFailureText(a, "quarantinedFileMissing"),
              QStringLiteral("a.txt couldn't be deleted: quarantinedFileMissing"));

    // Rows in the list's order; a busy item's buttons are disabled, the others' not.
    const auto rows = QuarantineScreen::rows({a, b}, {b.id});
    // The size is asserted, not just expected, because the lines below index into the rows and
    // would read past the end of a shorter list.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, QStringLiteral("a.txt"));
    EXPECT_EQ(rows[0].path, QStringLiteral("/home/u/Downloads/a.txt"));
    EXPECT_EQ(rows[0].trailing, QStringLiteral("4 KB"));
    ASSERT_EQ(rows[0].actions.size(), 2u);
    EXPECT_EQ(rows[0].actions[0].text, QStringLiteral("Restore"));
    // The tint is compared as a pointer to the named colour, so another colour that happens to
    // look the same would not pass.
    EXPECT_EQ(rows[0].actions[0].tint, &SorrelDesignSystem::SRColor::neutralAccent);
    EXPECT_EQ(rows[0].actions[1].text, QStringLiteral("Delete"));
    EXPECT_EQ(rows[0].actions[1].tint, &SorrelDesignSystem::SRColor::danger);
    EXPECT_TRUE(rows[0].actions[0].enabled && rows[0].actions[1].enabled);
    // Only b's id was passed as busy, and it disables both of b's buttons, not just the one that
    // was pressed.
    EXPECT_FALSE(rows[1].actions[0].enabled || rows[1].actions[1].enabled);
}

TEST(QuarantineScreenTexts, AFailedReadIsNeverShownAsAnEmptyQuarantine)
{
    // A store that could not be read was shown as "Quarantine is empty".
    const QuarantineItem a = itemAt("/home/u/a.txt", 1);
    const std::string failure =
        "The quarantine's records could not be read: the database file is damaged.";
    const struct
    {
        const char *name;
        std::vector<QuarantineItem> items;
        std::optional<std::string> readFailure;
        QuarantineScreen::Content content;
        QString line;
        // Checked once per action of each row, so it has no effect in the two cases without items:
        // they produce no rows and the inner loops do not run.
        bool buttons;
    } cases[] = {
        {"nothing quarantined", {}, std::nullopt, QuarantineScreen::Content::empty, {}, true},
        {"items from the store", {a}, std::nullopt, QuarantineScreen::Content::items, {}, true},
        {"nothing readable and nothing described",
         {},
         failure,
         QuarantineScreen::Content::readFailure,
         {},
         true},
        {"items from the quarantine folder",
         {a},
         failure,
         QuarantineScreen::Content::items,
         QString::fromStdString(failure) +
             QStringLiteral(" The items below are listed from the quarantine folder itself; they "
                            "can be restored or deleted once the records can be read again."),
         false},
    };
    for (const auto &c : cases) {
        // The last argument says that the first read has answered. With it true, items win over a
        // failure, a failure wins over emptiness, and only no items with no failure counts as
        // empty.
        EXPECT_EQ(QuarantineScreen::content(c.items, c.readFailure, true), c.content) << c.name;
        // The line is wanted only when items and a failure come together. With a failure alone,
        // the content itself is already the failure.
        EXPECT_EQ(QuarantineScreen::readOnlyLine(c.items, c.readFailure), c.line) << c.name;
        // No id is busy here, so a disabled button can come only from the third argument, which
        // marks the whole list as read-only.
        for (const ActionRow &row : QuarantineScreen::rows(c.items, {}, c.readFailure.has_value()))
            for (const auto &action : row.actions)
                EXPECT_EQ(action.enabled, c.buttons) << c.name;
    }
    // Before the first read answers, the list is being read, not empty.
    EXPECT_EQ(QuarantineScreen::content({}, std::nullopt, false),
              QuarantineScreen::Content::reading);
}

namespace {

// Lookups shared by the view tests. They reach the widgets through object names and types, so
// renaming a widget in the view breaks them at run time, not when compiling.
class QuarantineViewTest : public StateTesting::StateTest
{
protected:
    static ActionListView *listOf(const QuarantineView &view)
    {
        return view.findChild<ActionListView *>(QStringLiteral("quarantineList"));
    }
    // Compares the current page of the view's stack with the list. The list exists as a child even
    // while another page is shown, so finding it would prove nothing.
    static bool listShown(const QuarantineView &view)
    {
        return view.findChild<QStackedWidget *>()->currentWidget() == listOf(view);
    }
    // Gives null while no dialog of that name exists, which lets callers poll for one to appear or
    // check that none was opened.
    static QMessageBox *box(const QuarantineView &view, const char *name)
    {
        return view.findChild<QMessageBox *>(QString::fromLatin1(name));
    }
    // Clicks the button `action` of the row `row` as the user would.
    static void click(const QuarantineView &view, int row, const char *action)
    {
        ActionListView *list = listOf(view);
        const QPoint centre = list->actionCentre(row, QString::fromLatin1(action));
        // A null point means there is no place to click. The assertion leaves only this helper,
        // not the calling test, which goes on with its next line after recording the failure.
        ASSERT_FALSE(centre.isNull());
        // The event goes to the viewport because a scroll area receives its mouse input there, not
        // on its frame.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    }
};

} // namespace

TEST_F(QuarantineViewTest, LoadsOnceShowsEmptyOrCountedRows)
{
    auto environment = makeEnvironment();
    // Connected before the view exists, so that a reload started while the view is built or shown
    // is counted too.
    QSignalSpy reloads(environment.get(), &AppEnvironment::quarantineItemsChanged);
    QuarantineView view(*environment);
    view.resize(900, 500);
    view.show();
    auto *header = view.findChild<ScreenHeader *>();
    ASSERT_TRUE(header && listOf(view));
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Quarantine"));
    // Runs the event loop until the signal comes or 30 seconds pass. The count of exactly one then
    // shows that opening the screen does not load the list twice.
    ASSERT_TRUE(reloads.wait(30000));
    EXPECT_EQ(reloads.count(), 1);

    EXPECT_FALSE(listShown(view));
    EXPECT_TRUE(header->countLabel()->isHidden());
    auto *empty = view.findChild<EmptyOrBusyBlock *>();
    EXPECT_EQ(empty->textLabel()->text(), QStringLiteral("Quarantine is empty"));
    EXPECT_EQ(empty->symbol()->symbolName(), QStringLiteral("lock.shield"));

    // Puts the items straight into the environment, not into the store. The view follows the
    // change signal at once, so the checks below need no wait; 2000 + 3000 bytes give the 5 KB in
    // the header.
    environment->setQuarantineItems(
        {itemAt("/home/u/new.log", 2000, 2000), itemAt("/home/u/old.log", 3000, 1000)});
    EXPECT_TRUE(listShown(view));
    EXPECT_EQ(header->countLabel()->text(), QStringLiteral("2 items — 5 KB"));
    ASSERT_EQ(listOf(view)->actionModel()->rowCount(), 2);
    // The rows keep the order they were given in, here the newer item first.
    EXPECT_EQ(listOf(view)->actionModel()->rowAt(0).title, QStringLiteral("new.log"));
}

TEST_F(QuarantineViewTest, WhileAnotherConnectionHoldsTheDatabaseTheListIsBeingRead)
{
    // The screen said "Quarantine is empty" until a read held up by another program answered.
    const fs::path file = home / "held.sqlite3";
    const auto holder = std::make_shared<SorrelPersistence::Database>(file);
    const QuarantineItem item = itemAt("/home/u/Downloads/a.txt", 10);
    // Saved before the lock is taken, so the record is already committed. The temporary store goes
    // away after this line, while the connection lives on in holder.
    SorrelPersistence::SQLiteQuarantineStore(holder).save(item);
    // Keeps the lock on this connection until the COMMIT below, so the view's read cannot answer
    // in between.
    holder->exec("BEGIN EXCLUSIVE");
    auto deps = dependencies();
    // The screen's read waits for the lock for as long as the test holds it.
    putStoresOn(deps, SorrelPersistence::Database::openLater(file, std::chrono::hours(1)));
    auto environment = makeEnvironment(deps);
    QuarantineView view(*environment);
    view.resize(900, 500);
    view.show();
    // Handles the events pending now and returns. Waiting for a reload here would fail, since none
    // can finish while the lock is held.
    QCoreApplication::processEvents();

    auto *block = view.findChild<EmptyOrBusyBlock *>();
    EXPECT_FALSE(listShown(view));
    EXPECT_TRUE(block->isBusy());
    EXPECT_EQ(block->progressBar()->statusLabel(), QStringLiteral("Reading the quarantine…"));
    EXPECT_TRUE(view.findChild<ScreenHeader *>()->countLabel()->isHidden());

    // Nothing was written inside the transaction, so this only releases the lock. The waiting read
    // then answers by itself, without the view being opened again or asked to reload.
    holder->exec("COMMIT");
    SORREL_WAIT_UNTIL(listShown(view), 60000);
    ASSERT_EQ(listOf(view)->actionModel()->rowCount(), 1);
    EXPECT_EQ(listOf(view)->actionModel()->rowAt(0).title, QStringLiteral("a.txt"));
}

TEST_F(QuarantineViewTest, FailedRestoreAndDeleteShowAlertsAndKeepTheRow)
{
    // Both handlers throw as the engine would, and the name of the error's case is what the alert
    // texts below must end with.
    fakes.quarantine->onRestore = [](const QuarantineItem &) {
        throw QuarantineEngineError(QuarantineEngineError::Case::restoreDestinationOccupied);
    };
    fakes.quarantine->onDelete = [](const QuarantineItem &) {
        throw QuarantineEngineError(QuarantineEngineError::Case::quarantinedFileMissing);
    };
    auto environment = makeEnvironment();
    QuarantineView view(*environment);
    view.resize(900, 500);
    view.show();
    // The start-up reload of the empty store is awaited before the list is seeded.
    ASSERT_TRUE(QSignalSpy(environment.get(), &AppEnvironment::quarantineItemsChanged).wait(30000));
    const QuarantineItem item = itemAt("/home/u/Downloads/a.txt", 10);
    // The item lives only in the environment's list. A reload still under way would replace it
    // with the store's empty one, hence the wait above.
    environment->setQuarantineItems({item});

    click(view, 0, QuarantineScreen::restoreAction);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return box(view, "failureAlert") != nullptr; }));
    QMessageBox *alert = box(view, "failureAlert");
    EXPECT_EQ(alert->text(), QStringLiteral("Restore failed"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("a.txt couldn't be restored: restoreDestinationOccupied"));
    // Also shows that the failure has not led to a reload: reading the empty store would have
    // dropped this item.
    EXPECT_EQ(environment->quarantineItems(), std::vector<QuarantineItem>{item});
    // The row was busy during the request, so its buttons must come back after a failure or the
    // user could not try again.
    EXPECT_TRUE(listOf(view)->actionModel()->rowAt(0).actions[0].enabled);
    // Becomes null by itself when the dialog is destroyed, which happens some time after the click
    // on OK.
    const QPointer<QMessageBox> dismissed = alert;
    buttonWithText(*alert, QStringLiteral("OK"))->click();
    EXPECT_EQ(view.errorMessage(), std::nullopt);
    // The next alert has the same object name. Without this wait, the later lookup could find the
    // old dialog and pass on the wrong one.
    ASSERT_TRUE(StateTesting::waitUntil([&] { return dismissed.isNull(); }));

    click(view, 0, QuarantineScreen::deleteAction);
    // The confirmation is opened by the click itself, so it is looked up without waiting, unlike
    // the failure alert, which follows the engine's answer.
    QMessageBox *confirmation = box(view, "deleteConfirmation");
    ASSERT_TRUE(confirmation);
    // The view remembers the item while the question is open and forgets it on either answer,
    // before the engine has replied.
    EXPECT_EQ(view.pendingDeletion(), item);
    EXPECT_EQ(confirmation->text(), QStringLiteral("Permanently delete this item?"));
    buttonWithText(*confirmation, QStringLiteral("Delete Permanently"))->click();
    EXPECT_EQ(view.pendingDeletion(), std::nullopt);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return box(view, "failureAlert") != nullptr; }));
    // Looked up again because the earlier pointer refers to a dialog that has been destroyed.
    alert = box(view, "failureAlert");
    EXPECT_EQ(alert->text(), QStringLiteral("Delete failed"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("a.txt couldn't be deleted: quarantinedFileMissing"));
    EXPECT_EQ(environment->quarantineItems(), std::vector<QuarantineItem>{item});
}

TEST_F(QuarantineViewTest, ARowsButtonsWaitForItsOwnRequest)
{
    // Declared before the environment and the view, so that it is destroyed after them; the
    // handler below refers to it and to the counter.
    StateTesting::Gate gate;
    int restores = 0;
    fakes.quarantine->onRestore = [&](const QuarantineItem &) {
        // Counts before it waits at the gate, so a restore that is still held up is already
        // included.
        ++restores;
        gate.pass();
    };
    auto environment = makeEnvironment();
    QuarantineView view(*environment);
    view.resize(900, 500);
    view.show();
    ASSERT_TRUE(QSignalSpy(environment.get(), &AppEnvironment::quarantineItemsChanged).wait(30000));
    const QuarantineItem busy = itemAt("/home/u/busy", 1);
    const QuarantineItem other = itemAt("/home/u/other", 1);
    environment->setQuarantineItems({busy, other});

    click(view, 0, QuarantineScreen::restoreAction);
    // Returns once the restore has reached the gate. From here until the gate opens the request is
    // unfinished, so the row's busy state can be checked without a race.
    ASSERT_TRUE(gate.waitForArrivals());
    const ActionListModel &model = *listOf(view)->actionModel();
    EXPECT_FALSE(model.rowAt(0).actions[0].enabled || model.rowAt(0).actions[1].enabled);
    EXPECT_TRUE(model.rowAt(1).actions[0].enabled && model.rowAt(1).actions[1].enabled);
    // A second press of the busy row starts nothing and opens no confirmation.
    click(view, 0, QuarantineScreen::restoreAction);
    click(view, 0, QuarantineScreen::deleteAction);
    // An allowed press would have opened the dialog within the click, so its absence can be
    // checked right away.
    EXPECT_EQ(box(view, "deleteConfirmation"), nullptr);

    gate.open();
    // The restore ends with a reload of the (empty) store.
    ASSERT_TRUE(StateTesting::waitUntil([&] { return environment->quarantineItems().empty(); }));
    // Read after the reload that ends the request: two presses of Restore led to one call.
    EXPECT_EQ(restores, 1);
}

TEST_F(QuarantineViewTest, CancelledDeletionKeepsTheCopyAndConfirmedOneErasesIt)
{
    int deletions = 0;
    fakes.quarantine->onDelete = [&](const QuarantineItem &) { ++deletions; };
    auto environment = makeEnvironment();
    QuarantineView view(*environment);
    view.resize(900, 500);
    view.show();
    ASSERT_TRUE(QSignalSpy(environment.get(), &AppEnvironment::quarantineItemsChanged).wait(30000));
    environment->setQuarantineItems({itemAt("/home/u/a", 1)});

    click(view, 0, QuarantineScreen::deleteAction);
    QMessageBox *confirmation = box(view, "deleteConfirmation");
    ASSERT_TRUE(confirmation);
    buttonWithText(*confirmation, QStringLiteral("Cancel"))->click();
    EXPECT_EQ(view.pendingDeletion(), std::nullopt);
    // Gives a deletion that Cancel had wrongly queued the chance to run before the counter is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(deletions, 0);

    click(view, 0, QuarantineScreen::deleteAction);
    confirmation = box(view, "deleteConfirmation");
    ASSERT_TRUE(confirmation);
    // Created after the first load and before the confirming click, so it sees the reload that
    // follows the deletion and not an earlier one.
    QSignalSpy reloads(environment.get(), &AppEnvironment::quarantineItemsChanged);
    buttonWithText(*confirmation, QStringLiteral("Delete Permanently"))->click();
    ASSERT_TRUE(reloads.wait(30000));
    EXPECT_EQ(deletions, 1);
    // The fake store holds nothing, so the reload empties the list.
    EXPECT_FALSE(listShown(view));
}

// On the real engine in a temporary home: a restore onto a path taken since leaves the new
// file's bytes alone, says why, and keeps the row; a confirmed deletion erases the copy.
TEST_F(QuarantineViewTest, RealEngineRefusesAnOccupiedPlaceAndErasesOnConfirmation)
{
    const fs::path file = home.home() / "Downloads" / "a.txt";
    SorrelTesting::writeFile(file, "old bytes");
    auto deps = withFileSystemQuarantine();
    auto environment = makeEnvironment(deps);
    bool quarantined = false;
    // The file has to go through the engine, as a seeded item would have no copy on disk to
    // restore or erase. The result arrives in the callback, so the flag is awaited.
    environment->quarantineScanItems({{.id = Uuid::generate(),
                                       .path = file,
                                       .displayName = "a.txt",
                                       .sizeBytes = 9,
                                       .categoryID = "downloads"}},
                                     [&](SorrelCore::QuarantineResult result) {
                                         EXPECT_TRUE(result.failed.empty());
                                         quarantined = true;
                                     });
    ASSERT_TRUE(StateTesting::waitUntil([&] { return quarantined; }));
    ASSERT_EQ(environment->quarantineItems().size(), 1u);
    // Taken now as a copy of the path, because the list is empty by the time the erased file is
    // checked.
    const fs::path copy = environment->quarantineItems()[0].quarantinedPath;
    // Occupies the original place again. Both texts are 9 bytes long, so only the contents can
    // tell which file is there, not the size.
    SorrelTesting::writeFile(file, "new bytes");

    QuarantineView view(*environment);
    view.resize(900, 500);
    view.show();
    ASSERT_TRUE(QSignalSpy(environment.get(), &AppEnvironment::quarantineItemsChanged).wait(30000));
    click(view, 0, QuarantineScreen::restoreAction);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return box(view, "failureAlert") != nullptr; }));
    EXPECT_EQ(box(view, "failureAlert")->informativeText(),
              QStringLiteral("a.txt couldn't be restored: restoreDestinationOccupied"));
    EXPECT_EQ(SorrelTesting::readFile(file), "new bytes");
    // A refused restore must leave both files as they were: the new one in place and the old one
    // in quarantine.
    EXPECT_EQ(SorrelTesting::readFile(copy), "old bytes");
    EXPECT_EQ(listOf(view)->actionModel()->rowCount(), 1);
    // No wait for the alert to go is needed here, since the dialog looked up next has a different
    // name.
    buttonWithText(*box(view, "failureAlert"), QStringLiteral("OK"))->click();

    click(view, 0, QuarantineScreen::deleteAction);
    QSignalSpy reloads(environment.get(), &AppEnvironment::quarantineItemsChanged);
    buttonWithText(*box(view, "deleteConfirmation"), QStringLiteral("Delete Permanently"))->click();
    ASSERT_TRUE(reloads.wait(30000));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(environment->quarantineItems().empty());
    // The deletion erases the quarantined copy alone; the file at the item's original path stays.
    EXPECT_EQ(SorrelTesting::readFile(file), "new bytes");
}

// On the real engine in a temporary home, its database then damaged: the screen says why the
// records cannot be read and lists what the quarantine folder holds, every button disabled.
TEST_F(QuarantineViewTest, ADamagedDatabaseIsShownAsAFailureWithTheItemsTheQuarantineHolds)
{
    const fs::path file = home.home() / "Downloads" / "a.txt";
    SorrelTesting::writeFile(file, "bytes");
    {
        // Uses the engine directly and in its own scope, so its stores are released before the
        // damaged database takes their place. What the loop below can still list comes from the
        // quarantine folder.
        auto deps = withFileSystemQuarantine();
        FileSystemQuarantineEngine engine(deps.quarantineStore, deps.auditLogStore);
        ASSERT_EQ(engine
                      .quarantine({{.id = Uuid::generate(),
                                    .path = file,
                                    .displayName = "a.txt",
                                    .sizeBytes = 5,
                                    .categoryID = "downloads"}})
                      .quarantined.size(),
                  1u);
    }
    const std::string failure =
        "The quarantine's records could not be read: the database file is damaged.";
    // The order matters: the first round needs the item on disk, and the second removes the
    // quarantine folder to get the case with nothing to list.
    for (const bool anyItem : {true, false}) {
        if (!anyItem)
            fs::remove_all(FileSystemQuarantineEngine::defaultQuarantineRoot());
        auto deps = dependencies();
        const fs::path damaged = home / "damaged.sqlite3";
        // A SQLite file begins with a fixed header text, so 4096 times the letter x cannot be read
        // as a database.
        SorrelTesting::writeFile(damaged, std::string(4096, 'x'));
        putStoresOn(deps, SorrelPersistence::Database::openNowOrLater(damaged));
        // Gives the environment a second source for the list, one that reads the folder and does
        // not depend on the database.
        deps.describedQuarantineItems = [] {
            return FileSystemQuarantineEngine::describedItems(
                FileSystemQuarantineEngine::defaultQuarantineRoot());
        };
        auto environment = makeEnvironment(deps);
        QuarantineView view(*environment);
        view.resize(900, 500);
        view.show();
        ASSERT_TRUE(
            QSignalSpy(environment.get(), &AppEnvironment::quarantineItemsChanged).wait(30000));
        EXPECT_EQ(environment->quarantineReadFailure(), failure);
        auto *header = view.findChild<ScreenHeader *>();
        auto *empty = view.findChild<EmptyOrBusyBlock *>();
        if (!anyItem) {
            EXPECT_FALSE(listShown(view));
            EXPECT_EQ(empty->textLabel()->text(), QString::fromStdString(failure));
            EXPECT_EQ(empty->symbol()->symbolName(),
                      QStringLiteral("exclamationmark.triangle.fill"));
            // With no items the empty block already states the failure, so the header does not
            // repeat it.
            EXPECT_TRUE(header->warningLabel()->isHidden());
            continue;
        }
        ASSERT_TRUE(listShown(view));
        ASSERT_EQ(listOf(view)->actionModel()->rowCount(), 1);
        // The row shows where the file came from, not where its copy lies, so the original path
        // has to be known without the database.
        EXPECT_EQ(listOf(view)->actionModel()->rowAt(0).path,
                  QString::fromStdString(file.native()));
        EXPECT_FALSE(header->warningLabel()->isHidden());
        // Only the beginning is compared, because the sentence on the items listed from the folder
        // follows the failure.
        EXPECT_TRUE(header->warningLabel()->text().startsWith(QString::fromStdString(failure)));
        // Nothing can be restored or erased while the records cannot be read.
        for (const auto &action : listOf(view)->actionModel()->rowAt(0).actions)
            EXPECT_FALSE(action.enabled) << action.text.toStdString();
    }
}
