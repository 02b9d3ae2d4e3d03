#pragma once

#include <QListView>
#include <QString>
#include <QStringList>

namespace SorrelApp {

// The role by which the model of an inset list gives each row's identity, a text (empty for a
// row that is only a heading).
inline constexpr int rowKeyRole = Qt::UserRole + 1;

// A list view under a screen's header, without a frame: it leaves `roomBelowHeader` above its
// first row, kept as the rows scroll and filled in the list's own ground.
//
// The keyboard's place in the list, its current row, outlives a new set of rows: the row of the
// same key (rowKeyRole) when it is still listed, else the nearest row after it that still is
// (the one that takes its place), else the nearest before it, so that the keyboard stays where
// the user left it when the rows they acted on go. GUI thread.
class InsetListView : public QListView
{
    Q_OBJECT

public:
    explicit InsetListView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;

    // The key of the current row; empty without one.
    QString currentKey() const;
    // Makes the row of `key` current; false, changing nothing, when no row has it.
    bool setCurrentKey(const QString &key);

private:
    void keepPlace();
    void returnToPlace();

    // The keys of the current row and of the rows after it, then of the rows before it, nearest
    // first, while the rows are replaced.
    QStringList m_after;
    QStringList m_before;
};

} // namespace SorrelApp
