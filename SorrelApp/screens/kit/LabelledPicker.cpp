#include "SorrelApp/screens/kit/LabelledPicker.h"

#include "SorrelApp/screens/kit/TokenColors.h"
#include "design-system/SRColor.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

QWidget *labelledPicker(const QString &name, QComboBox *picker, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *colors = new TokenColors(row);
    QLabel *label =
        colors->label(row, "", name, SR::SRTypography::body(), SR::SRColor::textPrimary);
    label->setObjectName(picker->objectName() + QStringLiteral("Label"));
    label->setBuddy(picker);
    picker->setParent(row);
    picker->setAccessibleName(name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(SR::SRSpacing::xs));
    layout->addWidget(label);
    layout->addWidget(picker, 1);
    return row;
}

} // namespace SorrelApp
