// The keyboard journeys through the whole application, with Tab, the arrow keys, Space, Return,
// Delete and Escape only, the focus always somewhere a user can see it: from the sidebar to a
// category's scan, a tick, the confirmation, the quarantine and on to the Quarantine screen and a
// restore; and an application's uninstall.

#include "SorrelApp/screens/AppUninstallerView.h"
#include "SorrelApp/screens/CategoryResultView.h"
#include "SorrelApp/screens/QuarantineView.h"
#include "SorrelApp/shell/ApplicationEntry.h"
#include "SorrelApp/shell/KeyboardConventions.h"
#include "design-system/ControlColors.h"
#include "support/Journey.h"

#include <algorithm>
#include <string>

#include <QApplication>
#include <QImage>
#include <QPushButton>

using namespace SorrelApp;
using Journeys::stepTimeoutMs;
namespace fs = std::filesystem;

namespace {

class KeyboardJourney : public Journeys::JourneyTest
{
protected:
    void SetUp() override
    {
        // The application's own style and keyboard handling, as its entry installs them.
        applyStartupAppearance();
        qApp->installEventFilter(&m_conventions);
        JourneyTest::SetUp();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void TearDown() override
    {
        JourneyTest::TearDown();
        qApp->removeEventFilter(&m_conventions);
    }

    // Presses `key` where the keyboard's focus is, as a user's keyboard would.
    static void press(Qt::Key key)
    {
        QWidget *target = QApplication::focusWidget();
        if (target == nullptr)
            target = QApplication::activeWindow();
        ASSERT_NE(target, nullptr) << "no window takes keys";
        QTest::keyClick(target, key);
    }

    // Presses Tab until `arrived` holds for the focused widget (at most 40 times); after each
    // press the focus is on a visible, enabled widget of the active window.
    template <typename Arrived>
    static void tabUntil(Arrived arrived, const char *where)
    {
        for (int presses = 0; presses < 40; ++presses) {
            press(Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr) << "the focus went nowhere on the way to " << where;
            ASSERT_TRUE(focus->isVisible() && focus->isEnabled()) << where;
            ASSERT_EQ(focus->window(), QApplication::activeWindow()) << where;
            if (arrived(focus))
                return;
        }
        FAIL() << "Tab never reached " << where;
    }

    static void tabTo(QWidget *target, const char *where)
    {
        tabUntil([target](QWidget *focus) { return focus == target; }, where);
    }

    // Goes to the sidebar and down or up its rows to `item`, as a user's arrow keys would.
    void arrowTo(SidebarItem item)
    {
        QListWidget *sidebar = content->sidebar()->list();
        tabTo(sidebar, "the sidebar");
        const auto place = [](SidebarItem of) {
            return std::find(allSidebarItems.begin(), allSidebarItems.end(), of) -
                   allSidebarItems.begin();
        };
        for (int presses = 0; presses < 30 && content->selection() != item; ++presses)
            press(place(content->selection()) < place(item) ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(content->selection(), item);
    }

    // Where the focus is, for a failure's message.
    static std::string focusName()
    {
        const QWidget *focus = QApplication::focusWidget();
        if (focus == nullptr)
            return "nowhere";
        return std::string(focus->metaObject()->className()) + " " +
               focus->objectName().toStdString();
    }

    // Whether `condition` holds within a journey step's time, the events being processed.
    template <typename Condition>
    static bool eventually(Condition condition)
    {
        return QTest::qWaitFor(condition, stepTimeoutMs);
    }

    // Whether the focus ring runs along the top of `button`.
    static bool ringsButton(QWidget *button)
    {
        const QImage image = button->grab().toImage();
        return image.pixelColor(image.width() / 2, 1) ==
               SorrelDesignSystem::focusRingColor.resolve();
    }

    // Whether the focus ring runs along the top of the button `actionID` of the current row of
    // `list`, inside the row's own ring.
    static bool ringsAction(ActionListView *list, const char *actionID)
    {
        const QRect row = list->visualRect(list->currentIndex());
        const QPoint centre = list->actionCentre(row.isValid() ? list->currentIndex().row() : -1,
                                                 QString::fromLatin1(actionID));
        if (centre.isNull())
            return false;
        const QImage image = list->viewport()->grab().toImage();
        // Up from the button's middle, the first ring met is the button's when it has one, and
        // the row's (along the row's top) when it has none.
        for (int y = centre.y(); y > row.top(); --y) {
            if (image.pixelColor(centre.x(), y) == SorrelDesignSystem::focusRingColor.resolve())
                return y > row.top() + 3;
        }
        return false;
    }

    // Whether the focus ring runs down the left of the current row of `view`.
    static bool ringsCurrentRow(QAbstractItemView *view)
    {
        const QRect row = view->visualRect(view->currentIndex());
        const QImage image = view->viewport()->grab().toImage();
        for (int x = row.left(); x < row.left() + 12; ++x) {
            if (image.pixelColor(x, row.center().y()) ==
                SorrelDesignSystem::focusRingColor.resolve())
                return true;
        }
        return false;
    }

private:
    KeyboardConventions m_conventions;
};

} // namespace

TEST_F(KeyboardJourney, ScanTickQuarantineAndRestoreWithTheKeyboardAlone)
{
    QListWidget *sidebar = content->sidebar()->list();
    tabTo(sidebar, "the sidebar");
    EXPECT_TRUE(ringsCurrentRow(sidebar));
    for (int presses = 0; presses < 10 && content->selection() != SidebarItem::systemJunk;
         ++presses)
        press(Qt::Key_Down);
    ASSERT_EQ(content->selection(), SidebarItem::systemJunk);
    ASSERT_NE(qobject_cast<CategoryResultView *>(content->screen()), nullptr);

    // Return scans; the busy button hands the focus on and has it back when the scan ends.
    auto *scan = find<QPushButton>("scanButton");
    tabTo(scan, "Scan");
    EXPECT_TRUE(ringsButton(scan));
    press(Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return environment->categoryRuns().contains("system-junk"); }));
    ASSERT_TRUE(eventually([&] { return !environment->isScanning(); }));
    EXPECT_EQ(scan->text(), QStringLiteral("Rescan"));
    EXPECT_TRUE(eventually([&] { return QApplication::focusWidget() == scan; })) << focusName();

    // Space unticks and ticks the current row again.
    auto *list = find<CheckableListView>("itemList");
    ASSERT_TRUE(eventually([&] { return list->isVisible(); }));
    const auto ticked = list->checkableModel()->checked().size();
    ASSERT_EQ(static_cast<std::size_t>(ticked), layout.systemJunk.size());
    tabTo(list, "the list");
    EXPECT_TRUE(ringsCurrentRow(list));
    press(Qt::Key_Space);
    EXPECT_EQ(list->checkableModel()->checked().size(), ticked - 1);
    press(Qt::Key_Space);
    EXPECT_EQ(list->checkableModel()->checked().size(), ticked);

    // Escape and Return (on the default, Cancel) close the confirmation without a move, and
    // the focus is back on the button that opened it.
    auto *quarantine = find<QPushButton>("quarantineButton");
    tabTo(quarantine, "Quarantine Selected");
    for (const Qt::Key dismiss : {Qt::Key_Escape, Qt::Key_Return}) {
        press(Qt::Key_Return);
        QMessageBox *box = nullptr;
        ASSERT_TRUE(eventually([&] {
            return (box = find<QMessageBox>("quarantineConfirmation")) != nullptr &&
                   QApplication::activeWindow() == box;
        }));
        press(dismiss);
        EXPECT_TRUE(eventually([&] { return QApplication::focusWidget() == quarantine; }))
            << focusName();
        EXPECT_TRUE(ringsButton(quarantine));
        EXPECT_TRUE(environment->quarantineItems().empty());
    }

    // Tab to "Quarantine" and Space: the ticked items move; the focus lands on the screen's
    // nearest control, the emptied list and its disabled button being gone.
    press(Qt::Key_Return);
    QMessageBox *box = nullptr;
    ASSERT_TRUE(eventually([&] {
        return (box = find<QMessageBox>("quarantineConfirmation")) != nullptr &&
               QApplication::activeWindow() == box;
    }));
    QAbstractButton *action = buttonWithText(*box, QStringLiteral("Quarantine"));
    tabTo(action, "the confirmation's Quarantine");
    press(Qt::Key_Space);
    ASSERT_TRUE(eventually(
        [&] { return environment->quarantineItems().size() == layout.systemJunk.size(); }));
    ASSERT_TRUE(eventually([&] { return !environment->isQuarantining(); }));
    EXPECT_TRUE(eventually([&] { return QApplication::focusWidget() == scan; })) << focusName();
    for (const fs::path &planted : layout.systemJunk)
        EXPECT_FALSE(fs::exists(fs::symlink_status(planted))) << planted;

    // On to the Quarantine screen: Tab stands on the first row's Restore.
    arrowTo(SidebarItem::quarantine);
    ASSERT_NE(qobject_cast<QuarantineView *>(content->screen()), nullptr);
    auto *held = find<ActionListView>("quarantineList");
    const auto count = static_cast<int>(layout.systemJunk.size());
    ASSERT_TRUE(
        eventually([&] { return held->isVisible() && held->model()->rowCount() == count; }));
    tabTo(held, "the quarantine list");
    EXPECT_EQ(held->currentIndex().row(), 0);
    EXPECT_EQ(held->focusedAction(), 0);
    EXPECT_TRUE(ringsCurrentRow(held));
    EXPECT_TRUE(ringsAction(held, QuarantineScreen::restoreAction));

    // Down to the second row; Tab stops on its Delete and Shift+Tab goes back to Restore, the
    // list keeping the focus.
    press(Qt::Key_Down);
    ASSERT_EQ(held->currentIndex().row(), 1);
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), held);
    EXPECT_EQ(held->focusedAction(), 1);
    EXPECT_TRUE(ringsAction(held, QuarantineScreen::deleteAction));
    press(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), held);
    EXPECT_EQ(held->focusedAction(), 0);

    // Delete asks first; Escape keeps the item, and the keyboard is back on its row.
    const QString key = held->currentKey();
    press(Qt::Key_Delete);
    QMessageBox *confirmation = nullptr;
    ASSERT_TRUE(eventually([&] {
        return (confirmation = find<QMessageBox>("deleteConfirmation")) != nullptr &&
               QApplication::activeWindow() == confirmation;
    }));
    press(Qt::Key_Escape);
    EXPECT_TRUE(eventually([&] { return QApplication::focusWidget() == held; })) << focusName();
    EXPECT_EQ(held->currentKey(), key);
    EXPECT_EQ(static_cast<int>(environment->quarantineItems().size()), count);

    // Return restores the row's item; the keyboard stays on the row that takes its place.
    const auto &items = environment->quarantineItems();
    const auto restored = std::find_if(items.begin(), items.end(), [&](const auto &item) {
        return QString::fromStdString(item.id.toText()) == key;
    });
    ASSERT_NE(restored, items.end());
    const fs::path original = restored->originalPath;
    press(Qt::Key_Return);
    ASSERT_TRUE(eventually(
        [&] { return static_cast<int>(environment->quarantineItems().size()) == count - 1; }));
    EXPECT_TRUE(fs::exists(fs::symlink_status(original))) << original;
    EXPECT_TRUE(eventually([&] { return held->model()->rowCount() == count - 1; }));
    EXPECT_EQ(QApplication::focusWidget(), held) << focusName();
    EXPECT_EQ(held->currentIndex().row(), 1);
    EXPECT_NE(held->currentKey(), key);
    EXPECT_TRUE(ringsCurrentRow(held));
}

TEST_F(KeyboardJourney, UninstallWithTheKeyboardAlone)
{
    arrowTo(SidebarItem::uninstaller);
    ASSERT_NE(qobject_cast<AppUninstallerView *>(content->screen()), nullptr);
    auto *apps = find<ActionListView>("appList");
    ASSERT_TRUE(eventually([&] { return apps->isVisible() && apps->model()->rowCount() == 1; }));
    tabTo(apps, "the application list");
    EXPECT_TRUE(ringsCurrentRow(apps));
    EXPECT_TRUE(ringsAction(apps, AppUninstaller::uninstallAction));

    // Return on the row asks; Return again answers the default, Cancel, and the keyboard is
    // back on the row.
    for (const bool uninstall : {false, true}) {
        press(Qt::Key_Return);
        QMessageBox *box = nullptr;
        ASSERT_TRUE(eventually([&] {
            return (box = find<QMessageBox>("uninstallConfirmation")) != nullptr &&
                   QApplication::activeWindow() == box;
        }));
        if (!uninstall) {
            press(Qt::Key_Return);
            EXPECT_TRUE(eventually([&] { return QApplication::focusWidget() == apps; }))
                << focusName();
            EXPECT_TRUE(fs::exists(layout.applicationBundle));
            continue;
        }
        tabTo(buttonWithText(*box, QStringLiteral("Uninstall")), "the confirmation's Uninstall");
        press(Qt::Key_Space);
    }

    // The bundle goes to the quarantine; with the list empty the keyboard is on Scan.
    ASSERT_TRUE(eventually([&] { return environment->installedApps().empty(); }));
    EXPECT_FALSE(fs::exists(fs::symlink_status(layout.applicationBundle)));
    ASSERT_EQ(environment->quarantineItems().size(), 1u);
    auto *scan = find<QPushButton>("scanButton");
    EXPECT_TRUE(eventually([&] { return QApplication::focusWidget() == scan; })) << focusName();
}
