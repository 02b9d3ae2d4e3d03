#pragma once

class QComboBox;
class QGridLayout;
class QString;
class QWidget;

namespace SorrelApp {

// A picker with its name before it, as the platform's default picker shows it: the name in the
// body font and the primary text colour, the picker its buddy and named by it for assistive
// technology, the picker taking whatever width is left. Found by `objectName` (the picker's
// own name with "Label" appended names the label). GUI thread.
QWidget *labelledPicker(const QString &name, QComboBox *picker, QWidget *parent);

// The same name and picker as row `row` of a form's `grid`: the name in the first column,
// against the picker, and the picker filling the second, so that the pickers of one form line
// up whatever the lengths of their names. The grid must already lay out a widget, which becomes
// their parent. GUI thread.
void addLabelledPicker(QGridLayout &grid, int row, const QString &name, QComboBox *picker);

} // namespace SorrelApp
