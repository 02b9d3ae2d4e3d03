// The keyboard journey through the whole application: from the sidebar to a category's scan,
// a tick, the confirmation and the quarantine, with Tab, the arrow keys, Space, Return and
// Escape only, the focus always somewhere a user can see it.

#include "SorrelApp/screens/CategoryResultView.h"
#include "SorrelApp/shell/ApplicationEntry.h"
#include "SorrelApp/shell/KeyboardConventions.h"
#include "design-system/ControlColors.h"
#include "support/Journey.h"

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

TEST_F(KeyboardJourney, ScanTickAndQuarantineWithTheKeyboardAlone)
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
}
