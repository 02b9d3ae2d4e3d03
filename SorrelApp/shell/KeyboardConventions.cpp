#include "SorrelApp/shell/KeyboardConventions.h"

#include "SorrelApp/screens/kit/KeyboardFocus.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace SorrelApp {

namespace {

// Whether `event` is a press of Return or Enter on a button that would not take it itself.
bool isUnhandledReturn(const QObject *watched, const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // An auto-default or default push button (in a dialog) presses itself.
    if (const auto *push = qobject_cast<const QPushButton *>(watched))
        return !push->autoDefault() && !push->isDefault();
    return qobject_cast<const QToolButton *>(watched) != nullptr;
}

// Whether `event` is a key that moves through (or ticks in) the list `watched`.
bool isListKey(const QObject *watched, const QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !qobject_cast<const QAbstractItemView *>(watched))
        return false;
    switch (static_cast<const QKeyEvent *>(event)->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        return true;
    default:
        return false;
    }
}

} // namespace

KeyboardConventions::KeyboardConventions(QObject *parent) : QObject(parent) {}

bool KeyboardConventions::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (isListKey(watched, event)) {
            auto *list = static_cast<QAbstractItemView *>(watched);
            list->window()->setAttribute(Qt::WA_KeyboardFocusChange);
            list->viewport()->update();
        }
        if (isUnhandledReturn(watched, event)) {
            auto *button = static_cast<QAbstractButton *>(watched);
            if (!static_cast<QKeyEvent *>(event)->isAutoRepeat() && button->isEnabled())
                button->animateClick();
            return true;
        }
        break;
    case QEvent::FocusOut:
        // Disabling the focused widget hands the focus on before telling it it is disabled.
        if (auto *button = qobject_cast<QPushButton *>(watched); button && !button->isEnabled())
            focusWhenEnabled(button, QApplication::focusWidget());
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void installKeyboardConventions()
{
    qApp->installEventFilter(new KeyboardConventions(qApp));
}

} // namespace SorrelApp
