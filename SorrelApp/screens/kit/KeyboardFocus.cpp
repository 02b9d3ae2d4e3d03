#include "SorrelApp/screens/kit/KeyboardFocus.h"

#include <QApplication>
#include <QDialog>

namespace SorrelApp {

namespace {

bool canTakeFocus(const QWidget &widget, const QWidget &window)
{
    return widget.window() == &window && widget.isVisible() && widget.isEnabled() &&
           (widget.focusPolicy() & Qt::TabFocus);
}

// The nearest widget before `from` in its window's focus chain that can take the focus and
// is neither `excluded` nor inside it; null when there is none.
QWidget *focusableBefore(QWidget *from, const QWidget *excluded)
{
    const QWidget &window = *from->window();
    for (QWidget *candidate = from->previousInFocusChain(); candidate && candidate != from;
         candidate = candidate->previousInFocusChain()) {
        const bool inside = candidate == excluded || excluded->isAncestorOf(candidate);
        if (!inside && canTakeFocus(*candidate, window))
            return candidate;
    }
    return nullptr;
}

// Where the keyboard's focus goes when a dialog has closed (see openDialog).
void returnFocus(const QPointer<QWidget> &opener, const QPointer<QWidget> &scope)
{
    QWidget *start = opener ? opener.data() : scope.data();
    if (start == nullptr)
        return;
    QWidget *window = start->window();
    window->activateWindow();
    if (opener) {
        QWidget *target =
            canTakeFocus(*opener, *window) ? opener.data() : focusableBefore(opener, opener);
        if (target)
            target->setFocus(Qt::OtherFocusReason);
        return;
    }
    for (QWidget *candidate = scope->nextInFocusChain(); candidate && candidate != scope;
         candidate = candidate->nextInFocusChain()) {
        if (scope->isAncestorOf(candidate) && canTakeFocus(*candidate, *window)) {
            candidate->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

} // namespace

void openDialog(QDialog *dialog, std::function<QWidget *()> landing)
{
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [opener = QPointer<QWidget>(QApplication::focusWidget()),
                      scope = QPointer<QWidget>(dialog->parentWidget()),
                      landing = std::move(landing)](int) {
                         QWidget *landed = landing ? landing() : nullptr;
                         returnFocus(landed ? QPointer<QWidget>(landed) : opener, scope);
                     });
    dialog->open();
}

void moveFocusOutOf(QWidget *leaving)
{
    const QWidget *focus = leaving->window()->focusWidget();
    if (focus == nullptr || !leaving->isAncestorOf(focus))
        return;
    if (QWidget *target = focusableBefore(leaving, leaving))
        target->setFocus(Qt::OtherFocusReason);
}

void showInstead(QWidget *hidden, QWidget *shown)
{
    // The window's own focus widget, which keeps its place while a dialog is in front.
    const bool hadFocus = hidden->hasFocus() || hidden->window()->focusWidget() == hidden;
    shown->show();
    if (hadFocus)
        shown->setFocus(Qt::OtherFocusReason);
    hidden->hide();
}

} // namespace SorrelApp
