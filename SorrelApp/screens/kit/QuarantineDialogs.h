#pragma once

#include <functional>

#include <QString>

class QAbstractButton;
class QMessageBox;
class QWidget;

namespace SorrelApp {

// The narrowest a confirmation or an alert is drawn, so that its message wraps onto a few wide
// lines rather than many narrow ones.
inline constexpr int messageBoxMinimumWidth = 420;

// The role of a confirmation's action button: destructive (quarantine, delete) or an ordinary
// accepting action (archive, organise, undo).
enum class ConfirmationRole { destructive, accept };

// Opens a window-modal question over `parent` with openDialog, at least messageBoxMinimumWidth
// wide: `title` as its text, `message` as its informative text, both plain text; the button
// `actionText` (labelled in the danger colour when destructive) and then "Cancel", the default.
// `onAction` runs when the action button is pressed; `onClosed` runs after every way of closing it,
// the action included; then the keyboard's focus goes back to the control that opened the box, or
// to `afterAction` (when not null) after the action. The box deletes itself once closed. GUI
// thread.
QMessageBox *openConfirmation(QWidget *parent, const QString &title, const QString &message,
                              const QString &actionText, ConfirmationRole role,
                              std::function<void()> onAction, std::function<void()> onClosed = {},
                              QWidget *afterAction = nullptr);

// Opens a window-modal warning over `parent` with openDialog, as wide as a confirmation: `title` as
// its text, `message` as its informative text, both plain text, and one "OK" button without an
// action of its own. `onDismissed` runs after every way of closing it; then the focus goes to
// `landing` when given, else back as after a confirmation. The box deletes itself once closed.
// GUI thread.
QMessageBox *openFailureAlert(QWidget *parent, const QString &title, const QString &message,
                              std::function<void()> onDismissed = {}, QWidget *landing = nullptr);

// The button of `box` whose text is `text`, or nullptr.
QAbstractButton *buttonWithText(const QMessageBox &box, const QString &text);

} // namespace SorrelApp
