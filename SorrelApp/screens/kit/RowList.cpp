#include "SorrelApp/screens/kit/RowList.h"

#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/SurfacePanel.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "design-system/ControlColors.h"
#include "design-system/SRColor.h"
#include "design-system/SRRadius.h"
#include "design-system/SRSpacing.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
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

namespace {

// How far the focus ring reaches out of a row: into the list's side padding and halfway into
// the spacing between rows, clear of the row's text.
constexpr int ringReachX = 6;
constexpr int ringReachY = 4;

// A row of the list. When the keyboard stops at it (a row without controls of its own), the
// rows' holder draws the focus ring round it, and it is scrolled into view.
class RowWidget final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        QWidget::focusInEvent(event);
        ensureVisibleInScrollArea(this);
        parentWidget()->update();
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        QWidget::focusOutEvent(event);
        parentWidget()->update();
    }
};

// The widget that holds the rows; it draws the focus ring round the row that has the focus.
class RowsWidget final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto *row = dynamic_cast<const RowWidget *>(QApplication::focusWidget());
        if (row == nullptr || row->parentWidget() != this)
            return;
        QPainter painter(this);
        SR::paintFocusRing(
            painter,
            QRectF(row->geometry()).adjusted(-ringReachX, -ringReachY, ringReachX, ringReachY),
            SR::SRRadius::small);
    }
};

bool holdsFocusableControl(const QWidget &row)
{
    const auto children = row.findChildren<QWidget *>();
    return std::any_of(children.begin(), children.end(),
                       [](const QWidget *child) { return child->focusPolicy() & Qt::TabFocus; });
}

} // namespace

RowList::RowList(const QString &objectName, int spacing, QWidget *parent) : QScrollArea(parent)
{
    setObjectName(objectName);
    // The rows and their controls take the focus, and the list scrolls to the one that has it.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    m_rows = new RowsWidget(this);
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
    // A row without controls is where the keyboard stops, so that it can read every row.
    if (!holdsFocusableControl(*row))
        row->setFocusPolicy(Qt::TabFocus);
    m_layout->insertWidget(m_layout->count() - 1, row);
}

ListRow RowList::newRow(const QString &objectName, bool withControls) const
{
    ListRow row;
    row.widget = new RowWidget(m_rows);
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
