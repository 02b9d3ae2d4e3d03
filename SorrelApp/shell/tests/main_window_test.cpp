/*
 * Exercises the main window as a user meets it: its minimum size, the splash over the content, the
 * optional update check, and the sidebar's scrolling and keys. Splash and content share the
 * central widget, with the splash on top until it is dismissed; then the content gets the clicks
 * and the sidebar the focus. The tests follow this hand-over through the splash's and the window's
 * signals and by asking which widget lies in the middle. Reduced motion drops the fade between the
 * splash finishing and its dismissal.
 */
#include "SorrelApp/shell/MainWindow.h"

#include "SorrelApp/shell/ContentView.h"
#include "SorrelApp/shell/SidebarView.h"
#include "SorrelApp/shell/SplashScreenView.h"
#include "SorrelApp/shell/UpdaterController.h"
#include "testing/EventWaits.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenuBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace SorrelApp;

namespace {

struct FakeUpdater final : UpdaterController
{
    int checks = 0;
    void checkForUpdates() override { ++checks; }
};

QList<QAction *> actionsWithText(const QMainWindow &window, const QString &text)
{
    QList<QAction *> found;
    // The search covers all levels below the window. Returning every match, not just the first,
    // lets the caller notice an action that was added twice.
    for (QAction *action : window.findChildren<QAction *>()) {
        if (action->text() == text)
            found << action;
    }
    return found;
}

// The window's content: the sidebar beside a blank screen.
ContentView *sidebarContent()
{
    return new ContentView([](SidebarItem) { return new QWidget; });
}

} // namespace

TEST(MainWindow, IsTitledAndNeverSmallerThanItsContentMinimum)
{
    MainWindow window(new QWidget, nullptr, true);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quillmere® Sorrel"));
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // This request comes with the window on screen, so the minimum has to hold against a later
    // resize as well as against the first size.
    window.resize(800, 600);
    EXPECT_GE(window.width(), 960);
    EXPECT_GE(window.height(), 640);
    EXPECT_GE(window.content()->width(), 960);
    EXPECT_GE(window.content()->height(), 640);
}

TEST(MainWindow, SplashCoversTheContentUntilItFinishesThenLeaves)
{
    const struct
    {
        const char *name;
        bool reduceMotion;
    } cases[] = {
        {"reduced motion: gone at once", true},
        {"motion: faded out", false},
    };
    for (const auto &c : cases) {
        MainWindow window(new QWidget, nullptr, c.reduceMotion);
        window.resize(1100, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << c.name;

        // A guarded pointer, as the splash is deleted while the test still watches it.
        QPointer<SplashScreenView> splash = window.splash();
        ASSERT_TRUE(splash) << c.name;
        EXPECT_TRUE(splash->isVisible()) << c.name;
        EXPECT_EQ(splash->reduceMotion(), c.reduceMotion) << c.name;
        EXPECT_EQ(splash->geometry(), window.centralWidget()->rect()) << c.name;
        // On top: the last of its siblings, and what a point in the window hits.
        EXPECT_EQ(window.centralWidget()->children().last(), splash.data()) << c.name;
        EXPECT_EQ(window.childAt(window.centralWidget()->geometry().center()), splash.data())
            << c.name;

        QSignalSpy dismissed(&window, &MainWindow::splashDismissed);
        QSignalSpy finished(splash.data(), &SplashScreenView::finished);
        ASSERT_TRUE(finished.wait(30000)) << c.name;
        // With reduced motion the splash has been dismissed by the time the wait for its finish
        // returns, so the signal is already counted. With motion the fade comes in between: the
        // count is still 0 and the signal has to be waited for.
        if (c.reduceMotion) {
            EXPECT_EQ(dismissed.count(), 1) << c.name;
            EXPECT_FALSE(splash->isVisible()) << c.name;
        } else {
            EXPECT_EQ(dismissed.count(), 0) << c.name;
            ASSERT_TRUE(dismissed.wait(30000)) << c.name;
        }
        EXPECT_EQ(window.splash(), nullptr) << c.name;
        // The window forgets the splash on dismissal, but the object itself may live a little
        // longer, so its deletion is waited for separately.
        SORREL_WAIT_UNTIL(splash.isNull(), SorrelTesting::eventWaitMs) << c.name;
        EXPECT_TRUE(window.content()->isVisible()) << c.name;
        EXPECT_EQ(window.childAt(window.centralWidget()->geometry().center()), window.content())
            << c.name;
    }
}

TEST(MainWindow, OffersTheUpdateCheckOnlyWithAnUpdaterController)
{
    {
        MainWindow window(new QWidget, nullptr, true);
        EXPECT_TRUE(actionsWithText(window, QStringLiteral("Check for Updates…")).isEmpty());
        EXPECT_EQ(window.checkForUpdatesAction(), nullptr);
        EXPECT_EQ(makeUpdaterController(), nullptr);
    }
    FakeUpdater updater;
    MainWindow window(new QWidget, &updater, true);
    const QList<QAction *> found = actionsWithText(window, QStringLiteral("Check for Updates…"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first(), window.checkForUpdatesAction());
    EXPECT_TRUE(window.menuBar()->actions().size() == 1);
    found.first()->trigger();
    EXPECT_EQ(updater.checks, 1);
}

TEST(MainWindow, EverySidebarRowCanBeScrolledToAtTheMinimumHeight)
{
    auto *content = sidebarContent();
    MainWindow window(content, nullptr, true);
    window.resize(MainWindow::minimumContentWidth, MainWindow::minimumContentHeight);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QListWidget &list = *content->sidebar()->list();
    // A precondition: if all the rows fitted, scrolling to them would prove nothing. At 28 pixels
    // each, 24 rows take 672, more than the 640 that the whole content has at its minimum.
    ASSERT_LT(list.viewport()->height(), list.count() * 28) << "the rows do not all fit";
    EXPECT_TRUE(list.verticalScrollBar()->isVisible());
    for (int row = 0; row < list.count(); ++row) {
        list.scrollToItem(list.item(row));
        // The whole row has to be inside the viewport, so one cut off at the edge fails.
        EXPECT_TRUE(list.viewport()->rect().contains(list.visualItemRect(list.item(row))))
            << list.item(row)->text().toStdString();
    }
}

TEST(MainWindow, KeysPressedWhileTheSplashCoversTheWindowLeaveTheSidebarAlone)
{
    auto *content = sidebarContent();
    MainWindow window(content, nullptr, true);
    QSignalSpy dismissed(&window, &MainWindow::splashDismissed);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The splash leaves by itself, and a slow activation can outlast it. There is then nothing
    // left to test, so the case is skipped and not failed.
    if (!window.splash())
        GTEST_SKIP() << "the splash left before the window was active";
    // Tab and Backtab are among the keys because they could move the focus off the splash and let
    // the next key reach the sidebar. That is why the focus is checked again before each key.
    const Qt::Key keys[] = {Qt::Key_Down, Qt::Key_End,     Qt::Key_PageDown, Qt::Key_Tab,
                            Qt::Key_Down, Qt::Key_Backtab, Qt::Key_Up};
    for (const Qt::Key key : keys) {
        ASSERT_EQ(QApplication::focusWidget(), window.splash()) << "keys go to the splash";
        QTest::keyClick(QApplication::focusWidget(), key);
    }
    EXPECT_EQ(content->sidebar()->selection(), SidebarItem::dashboard);

    ASSERT_TRUE(dismissed.wait(5000));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(QApplication::focusWidget(), content->sidebar()->list());
    // One Down from Dashboard lands on Smart Scan, which also shows that none of the earlier keys
    // was kept and replayed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(content->sidebar()->selection(), SidebarItem::smartScan) << "then the keys work";
}
