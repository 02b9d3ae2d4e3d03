#pragma once

class QComboBox;
class QString;
class QWidget;

namespace SorrelApp {

// A picker with its name before it, as the platform's default picker shows it: the name in the
// body font and the primary text colour, the picker its buddy and named by it for assistive
// technology, the picker taking whatever width is left. Found by `objectName` (the picker's
// own name with "Label" appended names the label). GUI thread.
QWidget *labelledPicker(const QString &name, QComboBox *picker, QWidget *parent);

} // namespace SorrelApp
