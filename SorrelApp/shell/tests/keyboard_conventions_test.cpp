/*
 * Drives an event filter that adjusts how Return, Enter, list keys and a busy button's focus
 * behave, using real Qt widgets and simulated keys. Each test installs its own filter on the
 * application object before making its widgets, and removes it at the end so that later tests run
 * without it. The results are read from the widgets themselves: click counts, the focus widget and
 * the keyboard-focus attribute.
 */
#include "SorrelApp/shell/KeyboardConventions.h"

#include <initializer_list>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace SorrelApp;

// Return did not press a focused button outside a dialog, nor a dialog's plain button.
TEST(KeyboardConventions, ReturnAndEnterPressTheFocusedButtonOnce)
{
    KeyboardConventions conventions;
    qApp->installEventFilter(&conventions);
    QDialog dialog;
    auto *plain = new QPushButton(QStringLiteral("Add"), &dialog);
    // Qt makes a button auto-default when its parent is a dialog, so `plain` has to be switched
    // off while `automatic` keeps the setting. An auto-default button already clicks on Return by
    // itself, and the filter must not add a second click.
    plain->setAutoDefault(false);
    auto *automatic = new QPushButton(QStringLiteral("Cancel"), &dialog);
    QWidget window;
    auto *push = new QPushButton(QStringLiteral("Rescan"), &window);
    auto *tool = new QToolButton(&window);
    auto *disabled = new QPushButton(QStringLiteral("Quarantine Selected"), &window);
    disabled->setEnabled(false);
    const struct
    {
        const char *name;
        QAbstractButton *button;
        Qt::Key key;
        int clicks;
    } cases[] = {
        {"push button, Return", push, Qt::Key_Return, 1},
        {"push button, Enter", push, Qt::Key_Enter, 1},
        {"tool button", tool, Qt::Key_Return, 1},
        {"a dialog's plain button", plain, Qt::Key_Return, 1},
        {"a dialog's auto-default button", automatic, Qt::Key_Return, 1},
        {"a disabled button", disabled, Qt::Key_Return, 0},
    };
    for (const auto &c : cases) {
        QSignalSpy clicked(c.button, &QAbstractButton::clicked);
        QTest::keyClick(c.button, c.key);
        if (c.clicks > 0) {
            EXPECT_TRUE(clicked.count() > 0 || clicked.wait(5000)) << c.name;
        }
        // Clicks still queued are delivered before the count is compared. This catches a second
        // click, or one on the disabled button, that would otherwise arrive too late to be seen.
        QApplication::processEvents();
        EXPECT_EQ(clicked.count(), c.clicks) << c.name;
    }
    qApp->removeEventFilter(&conventions);
}

// A busy button ("Scanning…") passed its focus on and never had it back.
TEST(KeyboardConventions, ABusyButtonGetsTheFocusBackUnlessTheUserMovedIt)
{
    KeyboardConventions conventions;
    qApp->installEventFilter(&conventions);
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    // The order of creation is also the tab order, so List is where Qt moves the focus when Rescan
    // is disabled.
    auto *rescan = new QPushButton(QStringLiteral("Rescan"), &window);
    auto *list = new QPushButton(QStringLiteral("List"), &window);
    auto *other = new QPushButton(QStringLiteral("Other"), &window);
    for (QWidget *widget : std::initializer_list<QWidget *>{rescan, list, other})
        column->addWidget(widget);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    rescan->setFocus(Qt::TabFocusReason);
    rescan->setEnabled(false);
    EXPECT_EQ(QApplication::focusWidget(), list) << "Qt hands it on";
    rescan->setEnabled(true);
    EXPECT_EQ(QApplication::focusWidget(), rescan) << "and it comes back";

    // Rescan has the focus again from the step above, so disabling it hands the focus to List once
    // more. The explicit move on to Other is what must cancel the return.
    rescan->setEnabled(false);
    other->setFocus(Qt::TabFocusReason);
    rescan->setEnabled(true);
    EXPECT_EQ(QApplication::focusWidget(), other) << "the user's own move stands";
    qApp->removeEventFilter(&conventions);
}

// A click into a list shows no focus ring; the first arrow key in it does.
TEST(KeyboardConventions, AListKeyCountsAsUsingTheKeyboard)
{
    KeyboardConventions conventions;
    qApp->installEventFilter(&conventions);
    QListWidget list;
    list.addItems({QStringLiteral("Dashboard"), QStringLiteral("Smart Scan")});
    list.show();
    list.setFocus(Qt::MouseFocusReason);
    // Qt keeps this attribute on the window, and the list is a window of its own here, so it can
    // be read from the list directly.
    EXPECT_FALSE(list.testAttribute(Qt::WA_KeyboardFocusChange));
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_TRUE(list.testAttribute(Qt::WA_KeyboardFocusChange));
    qApp->removeEventFilter(&conventions);
}
