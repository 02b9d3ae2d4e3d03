#include "SorrelApp/screens/kit/RowList.h"

#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "design-system/SRColor.h"
#include "design-system/SRSpacing.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

QHBoxLayout *ListRow::addTitleLine() const
{
    auto *line = new QHBoxLayout;
    line->setSpacing(4);
    texts->addLayout(line);
    return line;
}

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

ListRow RowList::newRow(const QString &objectName, bool withControls) const
{
    ListRow row;
    row.widget = new QWidget(m_rows);
    row.widget->setObjectName(objectName);
    row.colors = new TokenColors(row.widget);
    QBoxLayout *outer = nullptr;
    if (withControls) {
        row.controls = new QHBoxLayout(row.widget);
        row.controls->setSpacing(static_cast<int>(SR::SRSpacing::sm));
        row.texts = new QVBoxLayout;
        row.controls->addLayout(row.texts, 1);
        outer = row.controls;
    } else {
        row.texts = new QVBoxLayout(row.widget);
        outer = row.texts;
    }
    outer->setContentsMargins(0, 4, 0, 4);
    row.texts->setSpacing(static_cast<int>(SR::SRSpacing::xxs));
    return row;
}

} // namespace SorrelApp
