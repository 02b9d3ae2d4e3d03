// The keyboard's place shows from the first moment, without a Tab first: on the sidebar when the
// window opens, on the first field of the scheduler's sheet and on a confirmation's Cancel as
// they open. Drawn by the application's own style, in both appearances.

#include "SorrelApp/screens/SchedulerView.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/shell/ApplicationEntry.h"
#include "SorrelApp/shell/ContentView.h"
#include "SorrelApp/shell/MainWindow.h"
#include "SorrelApp/shell/SidebarView.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "design-system/Appearance.h"
#include "design-system/ControlColors.h"

#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace SorrelApp;
namespace SR = SorrelDesignSystem;

namespace {

// Each test body runs once per appearance, so a ring missing in only one of them still fails, and
// the message names which.
constexpr SR::Appearance appearances[] = {SR::Appearance::light, SR::Appearance::dark};

std::string nameOf(SR::Appearance appearance)
{
    return appearance == SR::Appearance::dark ? "dark" : "light";
}

// Whether the ring runs along the top of `control`, across its middle.
bool ringsTop(QWidget &control)
{
    // The ring is looked for one pixel in from the top edge at half the width: in a grab 100
    // pixels wide that is (50, 1). The colour has to match exactly and is resolved at the moment
    // of the check, so the appearance must be applied before this is called.
    const QImage image = control.grab().toImage();
    return image.pixelColor(image.width() / 2, 1) == SR::focusRingColor.resolve();
}

// The appearance is application-wide and the tests below switch it, so the fixture puts it back
// after each one.
class FocusRingTest : public StateTesting::StateTest
{
protected:
    void SetUp() override
    {
        // The application's own style, as its entry installs it.
        applyStartupAppearance();
        // Read after the startup style is installed, so TearDown returns to the appearance that
        // startup chose, not to an earlier one.
        m_before = SR::currentAppearance();
    }

    void TearDown() override { SR::applyAppearance(m_before); }

private:
    SR::Appearance m_before = SR::Appearance::light;
};

} // namespace

// At launch nothing showed where the keyboard was.
TEST_F(FocusRingTest, TheWindowShowsTheRingOnTheSidebarOnceTheSplashHasGone)
{
    for (const SR::Appearance appearance : appearances) {
        SR::applyAppearance(appearance);
        auto *content = new ContentView([](SidebarItem) { return new QWidget; });
        MainWindow window(content, nullptr, /*reduceMotion=*/true);
        QSignalSpy splashGone(&window, &MainWindow::splashDismissed);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << nameOf(appearance);
        // The splash may have gone before the window became active, and then no further signal
        // comes. The null check stands first so that wait() does not run out its ten seconds and
        // fail.
        ASSERT_TRUE(window.splash() == nullptr || splashGone.wait(10000)) << nameOf(appearance);

        QListWidget *list = content->sidebar()->list();
        ASSERT_EQ(QApplication::focusWidget(), list) << nameOf(appearance);
        // This rectangle is in viewport coordinates, which is why the viewport is grabbed and not
        // the list. The scan runs twelve pixels inwards from the row's left edge at mid-height, x
        // = 0 to 11 for a row starting at 0, so it finds the ring's left side without knowing its
        // exact inset.
        const QRect row = list->visualItemRect(list->currentItem());
        const QImage image = list->viewport()->grab().toImage();
        bool ringed = false;
        for (int x = row.left(); x < row.left() + 12; ++x)
            ringed =
                ringed || image.pixelColor(x, row.center().y()) == SR::focusRingColor.resolve();
        EXPECT_TRUE(ringed) << nameOf(appearance);
    }
}

// The Add Task sheet opened with the keyboard on Kind and no ring: Down changed it unseen.
TEST_F(FocusRingTest, TheAddTaskSheetShowsTheRingOnItsFirstFieldAsItOpens)
{
    const std::unique_ptr<AppEnvironment> environment = makeEnvironment();
    for (const SR::Appearance appearance : appearances) {
        SR::applyAppearance(appearance);
        SchedulerView screen(*environment);
        screen.resize(900, 600);
        screen.show();
        screen.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&screen)) << nameOf(appearance);
        screen.findChild<QPushButton *>(QStringLiteral("addTaskButton"))->click();
        QPointer<QDialog> sheet;
        // The sheet may not exist right after the click, so it is looked up again on each poll. It
        // must also be the active window before the focus is read, as the keyboard focus belongs
        // to the active window.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            sheet = screen.findChild<QDialog *>(QStringLiteral("addTaskSheet"));
            return sheet && QApplication::activeWindow() == sheet.data();
        })) << nameOf(appearance);
        auto *kind = sheet->findChild<QComboBox *>(QStringLiteral("kindPicker"));
        ASSERT_EQ(QApplication::focusWidget(), kind) << nameOf(appearance);
        EXPECT_TRUE(ringsTop(*kind)) << nameOf(appearance);
        sheet->reject();
        // Closing has to delete the sheet, not just hide it; the QPointer turns null when that
        // happens.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); })) << nameOf(appearance);
    }
}

TEST_F(FocusRingTest, AConfirmationShowsTheRingOnCancelAsItOpens)
{
    for (const SR::Appearance appearance : appearances) {
        SR::applyAppearance(appearance);
        QWidget screen;
        screen.resize(600, 400);
        screen.show();
        screen.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&screen)) << nameOf(appearance);
        // The call returns while the box is still open, so the test can go on to inspect it.
        QPointer<QMessageBox> box = openConfirmation(
            &screen, QStringLiteral("Permanently delete this item?"), QString(),
            QStringLiteral("Delete Permanently"), ConfirmationRole::destructive, [] {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == box.data(); }))
            << nameOf(appearance);
        QAbstractButton *cancel = buttonWithText(*box, QStringLiteral("Cancel"));
        ASSERT_EQ(QApplication::focusWidget(), cancel) << nameOf(appearance);
        EXPECT_TRUE(ringsTop(*cancel)) << nameOf(appearance);
        // The same probe must find nothing on the other button. This shows that the ring tells the
        // two apart and that ringsTop() does not simply answer true for a button.
        EXPECT_FALSE(ringsTop(*buttonWithText(*box, QStringLiteral("Delete Permanently"))))
            << nameOf(appearance);
        box->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return box.isNull(); })) << nameOf(appearance);
    }
}
