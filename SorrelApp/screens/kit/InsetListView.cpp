/*
 * Keeps a list's current row on the same entry across a model reset. The model's about-to-reset
 * signal records the row keys around the current row, and its reset signal looks those keys up
 * among the new rows and takes the first that survives. The two steps share a pair of key lists,
 * filled before the reset and emptied after it. Rows are matched by key text because indexes do
 * not outlive a reset.
 */
#include "SorrelApp/screens/kit/InsetListView.h"

#include "SorrelApp/screens/kit/ScreenHeader.h"

#include <QHash>

namespace SorrelApp {

InsetListView::InsetListView(QWidget *parent) : QListView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(0, roomBelowHeader, 0, 0);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void InsetListView::setModel(QAbstractItemModel *model)
{
    // Only the place keeping's own connections: the view's are its base class's to manage, and
    // that keeps them when the model given is the one it has.
    if (this->model()) {
        disconnect(this->model(), &QAbstractItemModel::modelAboutToBeReset, this,
                   &InsetListView::keepPlace);
        disconnect(this->model(), &QAbstractItemModel::modelReset, this,
                   &InsetListView::returnToPlace);
    }
    QListView::setModel(model);
    if (model == nullptr)
        return;
    // Connected after the view's own handling of a reset, which forgets the current row.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &InsetListView::keepPlace);
    connect(model, &QAbstractItemModel::modelReset, this, &InsetListView::returnToPlace);
}

QString InsetListView::currentKey() const
{
    return currentIndex().data(rowKeyRole).toString();
}

bool InsetListView::setCurrentKey(const QString &key)
{
    if (key.isEmpty() || model() == nullptr)
        return false;
    // At most one hit is asked for, so the first row found wins if a key occurs twice.
    const QModelIndexList found =
        model()->match(model()->index(0, 0), rowKeyRole, key, 1, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    selectionModel()->setCurrentIndex(found.first(), QItemSelectionModel::NoUpdate);
    return true;
}

void InsetListView::keepPlace()
{
    m_after.clear();
    m_before.clear();
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    const int count = model()->rowCount(rootIndex());
    // With five rows and row 2 current, m_after gets the keys of rows 2, 3, 4 and m_before those
    // of rows 1, 0.
    for (int row = current.row(); row < count; ++row)
        m_after.push_back(model()->index(row, 0, rootIndex()).data(rowKeyRole).toString());
    for (int row = current.row() - 1; row >= 0; --row)
        m_before.push_back(model()->index(row, 0, rootIndex()).data(rowKeyRole).toString());
}

void InsetListView::returnToPlace()
{
    if (m_after.isEmpty())
        return;
    QHash<QString, int> rows;
    const int count = model()->rowCount(rootIndex());
    for (int row = 0; row < count; ++row) {
        const QString key = model()->index(row, 0, rootIndex()).data(rowKeyRole).toString();
        // Without this test, a heading's empty key could match another heading and make it
        // current.
        if (!key.isEmpty())
            rows.insert(key, row);
    }
    int target = -1;
    // Looking on stops at the first hit: if old rows 2 and 3 are gone, the key of row 4 decides
    // and m_before is not consulted.
    for (const QStringList *keys : {&m_after, &m_before}) {
        for (qsizetype i = 0; i < keys->size() && target < 0; ++i)
            target = rows.value(keys->at(i), -1);
    }
    m_after.clear();
    m_before.clear();
    if (target < 0)
        return;
    // Not scrolled to: the rows stay where the user sees them.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(model()->index(target, 0, rootIndex()),
                                      QItemSelectionModel::NoUpdate);
    setAutoScroll(scrolls);
}

} // namespace SorrelApp
