#include "SorrelApp/screens/kit/KeyboardFocus.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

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

// Watches a disabled control until it is enabled again; see focusWhenEnabled.
class EnabledWatcher final : public QObject
{
public:
    EnabledWatcher(QWidget *control, QWidget *standIn) : QObject(control), m_standIn(standIn)
    {
        setObjectName(QString::fromLatin1(watcherName));
        control->installEventFilter(this);
    }

    static constexpr const char *watcherName = "sorrelEnabledWatcher";

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *control = static_cast<QWidget *>(parent());
        if (watched != control || event->type() != QEvent::EnabledChange || !control->isEnabled())
            return false;
        const QWidget *focus = QApplication::focusWidget();
        const bool unmoved =
            focus == nullptr || focus == m_standIn || focus->window() != control->window();
        if (unmoved && control->isVisible())
            control->setFocus(Qt::OtherFocusReason);
        control->removeEventFilter(this);
        deleteLater();
        return false;
    }

private:
    QPointer<QWidget> m_standIn;
};

// Where the keyboard's focus goes when a dialog has closed (see openDialog).
void returnFocus(const QPointer<QWidget> &opener, const QPointer<QWidget> &scope)
{
    QWidget *start = opener ? opener.data() : scope.data();
    if (start == nullptr)
        return;
    QWidget *window = start->window();
    window->activateWindow();
    if (opener) {
        if (canTakeFocus(*opener, *window)) {
            opener->setFocus(Qt::OtherFocusReason);
            return;
        }
        QWidget *standIn = focusableBefore(opener, opener);
        if (standIn)
            standIn->setFocus(Qt::OtherFocusReason);
        // A control busy with what the dialog started has the focus back when it is done.
        if (!opener->isEnabled() && opener->isVisible())
            focusWhenEnabled(opener, standIn);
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

// The control the keyboard was on in the window `dialog` opens over. While another dialog is
// still the active window (an alert opened by a result that came back as a confirmation
// closed), the focus is on that dialog's button, which goes with it; the window's own focus
// widget, which keeps its place behind dialogs, is where the user was.
QWidget *openerOf(const QDialog &dialog)
{
    QWidget *focus = QApplication::focusWidget();
    const QWidget *parent = dialog.parentWidget();
    if (parent == nullptr || (focus != nullptr && focus->window() == parent->window()))
        return focus;
    return parent->window()->focusWidget();
}

} // namespace

void openDialog(QDialog *dialog, std::function<QWidget *()> landing)
{
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [opener = QPointer<QWidget>(openerOf(*dialog)),
                      scope = QPointer<QWidget>(dialog->parentWidget()),
                      landing = std::move(landing)](int) {
                         QWidget *landed = landing ? landing() : nullptr;
                         returnFocus(landed ? QPointer<QWidget>(landed) : opener, scope);
                     });
    dialog->open();
    // The control that takes the keyboard as the dialog opens (Cancel, a sheet's first field)
    // shows the focus ring at once, not only after a Tab; showing the dialog has just cleared it.
    dialog->setAttribute(Qt::WA_KeyboardFocusChange);
}

void focusWhenEnabled(QWidget *control, QWidget *standIn)
{
    delete control->findChild<QObject *>(QString::fromLatin1(EnabledWatcher::watcherName),
                                         Qt::FindDirectChildrenOnly);
    new EnabledWatcher(control, standIn);
}

void focusNearestBefore(QWidget *widget)
{
    if (QWidget *target = focusableBefore(widget, widget))
        target->setFocus(Qt::OtherFocusReason);
}

void moveFocusOutOf(QWidget *leaving)
{
    const QWidget *focus = leaving->window()->focusWidget();
    if (focus != nullptr && leaving->isAncestorOf(focus))
        focusNearestBefore(leaving);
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
