#include "SorrelApp/screens/kit/RowList.h"

#include "SorrelApp/screens/kit/KeyboardFocus.h"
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
#include <QTimer>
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
    // The window's own focus widget, which keeps its place while a dialog is in front.
    QWidget *focus = window()->focusWidget();
    const bool waiting = m_focusRow >= 0 && (focus == nullptr || focus == m_standIn);
    if (!waiting) {
        m_focusRow = -1;
        m_standIn = nullptr;
        for (int row = 0; focus != nullptr && row < m_layout->count() - 1; ++row) {
            QWidget *held = m_layout->itemAt(row)->widget();
            if (held == focus || held->isAncestorOf(focus)) {
                m_focusRow = row;
                m_focusName = held == focus ? QString() : focus->objectName();
            }
        }
    }
    // The rows added next, in this same event, take it; what they cannot take is settled a
    // moment later.
    if (m_focusRow >= 0)
        QTimer::singleShot(0, this, &RowList::settleFocus);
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
    if (m_focusRow == m_layout->count() - 2 && refocus(row)) {
        m_focusRow = -1;
        m_standIn = nullptr;
    }
}

bool RowList::refocus(QWidget *row)
{
    QWidget *target = nullptr;
    if (!m_focusName.isEmpty())
        target = row->findChild<QWidget *>(m_focusName);
    if (target == nullptr && (row->focusPolicy() & Qt::TabFocus))
        target = row;
    if (target == nullptr) {
        const auto children = row->findChildren<QWidget *>();
        const auto first = std::find_if(children.begin(), children.end(), [](QWidget *child) {
            return bool(child->focusPolicy() & Qt::TabFocus);
        });
        target = first == children.end() ? nullptr : *first;
    }
    if (target == nullptr || !target->isEnabled())
        return false;
    // A row added to a shown list appears a moment later; it takes the focus now, before
    // anything (an alert) asks where the focus is.
    if (m_rows->isVisible())
        row->show();
    target->setFocus(Qt::OtherFocusReason);
    return true;
}

void RowList::settleFocus()
{
    if (m_focusRow < 0 || m_standIn)
        return;
    const int rows = m_layout->count() - 1;
    if (m_focusRow >= rows) {
        // Fewer rows than its place: the last one, or the control before the list.
        m_focusRow = -1;
        if (rows == 0 || !refocus(m_layout->itemAt(rows - 1)->widget()))
            focusNearestBefore(this);
        return;
    }
    // Its control cannot take the focus now: the control before the list holds it meanwhile.
    focusNearestBefore(this);
    m_standIn = window()->focusWidget();
    if (!m_standIn)
        m_focusRow = -1;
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
