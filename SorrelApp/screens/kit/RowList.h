#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace SorrelApp {

// A scrolling column of row widgets on the screen's background, for the short lists (findings,
// startup items, update candidates, permission profiles) whose rows wrap their text. Lists that
// can hold thousands of rows use a model and a delegate instead. GUI thread.
class RowList final : public QScrollArea
{
    Q_OBJECT

public:
    // `spacing` is the gap between rows.
    RowList(const QString &objectName, int spacing, QWidget *parent = nullptr);

    // The widget that holds the rows: the parent to give a new row.
    QWidget *rowsWidget() const { return m_rows; }
    // Deletes every row.
    void clearRows();
    // Appends `row` below the others.
    void addRow(QWidget *row);

private:
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_layout = nullptr;
};

} // namespace SorrelApp
