#pragma once

#include <QPointer>
#include <QWidget>

namespace SorrelApp {

// Where the keyboard's focus goes when a dialog has closed: back to `opener` (the widget that
// had the focus when the dialog opened) when it can still take it; else to the nearest widget
// before it in the focus chain of its window that can (the list above a footer button that has
// been disabled or hidden); without an opener, to the first widget in `scope` that can. The
// opener's window is made active again first. GUI thread.
void returnFocus(const QPointer<QWidget> &opener, const QPointer<QWidget> &scope);

// Before `leaving` (which may hold the focus) is hidden: when the focus is inside it, gives the
// focus to the nearest widget before it in the focus chain that can take it (the screen's
// header button above a list that gives way to "Nothing found"), not to the page that takes
// its place, which cannot show it. GUI thread.
void moveFocusOutOf(QWidget *leaving);

// Shows `shown` and hides `hidden` (a Cancel button in place of Scan, and back). When `hidden`
// had the focus, `shown` takes it, so that the keyboard stays where the user left it.
void showInstead(QWidget *hidden, QWidget *shown);

} // namespace SorrelApp
