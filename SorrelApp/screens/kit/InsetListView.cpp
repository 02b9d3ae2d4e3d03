#include "SorrelApp/screens/kit/InsetListView.h"

#include "SorrelApp/screens/kit/ScreenHeader.h"

#include <algorithm>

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
    if (this->model())
        disconnect(this->model(), nullptr, this, nullptr);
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
    const QModelIndexList found =
        model()->match(model()->index(0, 0), rowKeyRole, key, 1, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    selectionModel()->setCurrentIndex(found.first(), QItemSelectionModel::NoUpdate);
    return true;
}

void InsetListView::keepPlace()
{
    const QModelIndex current = currentIndex();
    m_placeKey = current.data(rowKeyRole).toString();
    m_placeRow = current.isValid() ? current.row() : -1;
}

void InsetListView::returnToPlace()
{
    const int row = m_placeRow;
    m_placeRow = -1;
    if (row < 0)
        return;
    // Not scrolled to: the rows stay where the user sees them.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    if (!setCurrentKey(m_placeKey)) {
        // The row that took its place, else the nearest one after it, else before it, that
        // can be current (a heading cannot).
        const int count = model()->rowCount(rootIndex());
        const auto usable = [this](int candidate) {
            return bool(model()->flags(model()->index(candidate, 0)) & Qt::ItemIsEnabled);
        };
        int target = -1;
        for (int candidate = row; candidate < count && target < 0; ++candidate)
            target = usable(candidate) ? candidate : -1;
        for (int candidate = std::min(row, count) - 1; candidate >= 0 && target < 0; --candidate)
            target = usable(candidate) ? candidate : -1;
        if (target >= 0)
            selectionModel()->setCurrentIndex(model()->index(target, 0),
                                              QItemSelectionModel::NoUpdate);
    }
    setAutoScroll(scrolls);
}

} // namespace SorrelApp
