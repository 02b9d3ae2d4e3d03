#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

class QDialog;

namespace SorrelApp {

// Opens `dialog` (a confirmation, an alert, a sheet, a picker) with open(), never exec(), so
// that nothing waits and tests can find it; the control that has the keyboard in it shows the
// focus ring from the first moment. However it closes, once the dialog's own handlers of
// `finished` have run, the keyboard's focus goes back to the control that opened it, the widget
// that has the focus now (in a list, the list, whose current row is the one acted on), or to
// the widget that `landing` gives, when it gives one (after a quarantine, the list where the
// ticked rows were). When that widget can no longer take the focus, it goes to the nearest
// widget before it in its window's focus chain that can (the list above a footer button that
// has been disabled or hidden); when it is gone, to the first widget in the dialog's parent
// that can. The window is made active again first. GUI thread.
void openDialog(QDialog *dialog, std::function<QWidget *()> landing = {});

// Gives `control`, disabled now (a busy button), the keyboard's focus once it is enabled again,
// unless the focus has moved on from `standIn`, the widget that holds it meanwhile (no focus, or
// focus in another window, counts as not moved). A later call for the same control replaces
// this one. GUI thread.
void focusWhenEnabled(QWidget *control, QWidget *standIn);

// Gives the keyboard's focus to the nearest widget before `widget` in its window's focus chain,
// outside it, that can take it. GUI thread.
void focusNearestBefore(QWidget *widget);

// Before `leaving` (which may hold the focus) is hidden: when the focus is inside it, gives the
// focus to the nearest widget before it in the focus chain that can take it (the screen's
// header button above a list that gives way to "Nothing found"), not to the page that takes
// its place, which cannot show it. GUI thread.
void moveFocusOutOf(QWidget *leaving);

// Shows `shown` and hides `hidden` (a Cancel button in place of Scan, and back). When `hidden`
// had the focus, `shown` takes it, so that the keyboard stays where the user left it.
void showInstead(QWidget *hidden, QWidget *shown);

} // namespace SorrelApp
