#include "SorrelApp/screens/kit/RowList.h"

#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "design-system/SRColor.h"
#include "design-system/SRSpacing.h"

#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

RowList::RowList(const QString &objectName, int spacing, QWidget *parent) : QScrollArea(parent)
{
    setObjectName(objectName);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    m_rows = new QWidget(this);
    (new TokenColors(m_rows))->setBackground(m_rows, SR::SRColor::background);
    m_layout = new QVBoxLayout(m_rows);
    const int pad = static_cast<int>(SR::SRSpacing::md);
    m_layout->setContentsMargins(pad, roomBelowHeader, pad, pad);
    m_layout->setSpacing(spacing);
    m_layout->addStretch(1);
    setWidget(m_rows);
}

void RowList::clearRows()
{
    while (m_layout->count() > 1) {
        QLayoutItem *entry = m_layout->takeAt(0);
        delete entry->widget();
        delete entry;
    }
}

void RowList::addRow(QWidget *row)
{
    m_layout->insertWidget(m_layout->count() - 1, row);
}

} // namespace SorrelApp
