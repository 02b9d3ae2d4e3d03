#pragma once

#include <QScrollArea>

class QHBoxLayout;
class QVBoxLayout;

namespace SorrelApp {

class TokenColors;

// The parts of a new row of a RowList. The texts stand in a column; a row with controls has
// `controls`, the line that holds the column (stretching) before its trailing controls.
struct ListRow
{
    QWidget *widget = nullptr;
    TokenColors *colors = nullptr;
    QVBoxLayout *texts = nullptr;
    QHBoxLayout *controls = nullptr;

    // A line of the title and its badges, appended to the texts.
    QHBoxLayout *addTitleLine() const;
};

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
    // Appends `row` below the others. A row without controls of its own takes the keyboard's
    // focus itself (the list never does), and shows the focus ring.
    void addRow(QWidget *row);

    // A new row widget under rowsWidget(), not yet added, found by `objectName` (may be empty),
    // with trailing controls when `withControls`.
    ListRow newRow(const QString &objectName, bool withControls = false) const;

private:
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_layout = nullptr;
};

} // namespace SorrelApp
