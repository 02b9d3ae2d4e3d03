#pragma once

#include <QObject>

namespace SorrelApp {

// What the keyboard does everywhere in the application, beyond Qt's own handling, watched on
// every widget as an event filter of the application object:
// - Return and Enter press the focused push or tool button, as Space does (Qt's buttons take
//   Return only in a dialog, and there only an auto-default one, which keeps doing so itself).
// - A key that moves through a list (an arrow, Home, End, a page key, Space) counts as using
//   the keyboard in its window, as Tab does, so that focus rings show from then on in a window
//   that does not show them from the start (the main window and dialogs do).
// - A push button disabled while it has the focus (a busy "Rescan" showing "Scanning…") gets
//   the focus back when it is enabled again, unless the user has moved the focus since; Qt
//   hands the focus on to the next widget and would leave it there.
// GUI thread.
class KeyboardConventions final : public QObject
{
    Q_OBJECT

public:
    explicit KeyboardConventions(QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Installs the conventions on the running application, for its whole life. GUI thread.
void installKeyboardConventions();

} // namespace SorrelApp
