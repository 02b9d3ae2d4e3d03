/*
 * Makes a name label for a combo box and places the two side by side, in a row widget of their own
 * or in a row of the caller's grid. Both ways go through one helper, which also moves the picker
 * under the label's parent, so that widget owns it from then on.
 */
#include "SorrelApp/screens/kit/LabelledPicker.h"

#include "SorrelApp/screens/kit/TokenColors.h"
#include "design-system/SRColor.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

namespace {

// The picker's name, in `parent`, naming the picker.
QLabel *pickerLabel(const QString &name, QComboBox *picker, QWidget *parent)
{
    auto *colors = new TokenColors(parent);
    QLabel *label =
        colors->label(parent, "", name, SR::SRTypography::body(), SR::SRColor::textPrimary);
    // The name is read once, so the picker must have its object name before this call.
    label->setObjectName(picker->objectName() + QStringLiteral("Label"));
    label->setBuddy(picker);
    picker->setParent(parent);
    picker->setAccessibleName(name);
    return label;
}

} // namespace

QWidget *labelledPicker(const QString &name, QComboBox *picker, QWidget *parent)
{
    auto *row = new QWidget(parent);
    QLabel *label = pickerLabel(name, picker, row);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(SR::SRSpacing::xs));
    layout->addWidget(label);
    layout->addWidget(picker, 1);
    return row;
}

void addLabelledPicker(QGridLayout &grid, int row, const QString &name, QComboBox *picker)
{
    // A grid not yet set on a widget has a null parent widget, which would leave the picker
    // without a parent here.
    QLabel *label = pickerLabel(name, picker, grid.parentWidget());
    // Against its picker, as a form's names stand, so that each name stays next to its picker.
    grid.addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid.addWidget(picker, row, 1);
    grid.setColumnStretch(1, 1);
}

} // namespace SorrelApp
