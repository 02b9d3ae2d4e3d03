#pragma once

#include <functional>

#include <QString>

class QAbstractButton;
class QMessageBox;
class QWidget;

namespace SorrelApp {

// The role of a confirmation's action button: destructive (quarantine, delete) or an ordinary
// accepting action (archive, organise, undo).
enum class ConfirmationRole { destructive, accept };

// Opens a window-modal question over `parent` with open() (never exec(), so nothing waits):
// `title` as its text, `message` as its informative text, both plain text; the button
// `actionText` and then "Cancel". `onAction` runs when the action button is pressed; `onClosed`
// runs after every way of closing it, the action included. The box deletes itself once closed.
// GUI thread.
QMessageBox *openConfirmation(QWidget *parent, const QString &title, const QString &message,
                              const QString &actionText, ConfirmationRole role,
                              std::function<void()> onAction, std::function<void()> onClosed = {});

// Opens a window-modal warning over `parent` with open(): `title` as its text, `message` as
// its informative text, both plain text, and one "OK" button without an action of its own.
// `onDismissed` runs after every way of closing it. The box deletes itself once closed. GUI
// thread.
QMessageBox *openFailureAlert(QWidget *parent, const QString &title, const QString &message,
                              std::function<void()> onDismissed = {});

// The button of `box` whose text is `text`, or nullptr.
QAbstractButton *buttonWithText(const QMessageBox &box, const QString &text);

} // namespace SorrelApp
