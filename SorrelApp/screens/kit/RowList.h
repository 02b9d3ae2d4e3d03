#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QString>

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
    // Deletes every row. When the keyboard's focus is in a row, the rows added next keep it
    // there: on the control of the same name in the row at the same place (or the row itself),
    // else on the last row, else on the nearest control before the list. A control that cannot
    // take it now (a switch disabled while its change runs) has it back from the rows made
    // after it is enabled, unless the user has moved the focus meanwhile.
    void clearRows();
    // Appends `row` below the others. A row without controls of its own takes the keyboard's
    // focus itself (the list never does), and shows the focus ring.
    void addRow(QWidget *row);

    // A new row widget under rowsWidget(), not yet added, found by `objectName` (may be empty),
    // with trailing controls when `withControls`.
    ListRow newRow(const QString &objectName, bool withControls = false) const;

private:
    // Gives the focus kept by clearRows to `row`, the row at its place; false when it cannot.
    bool refocus(QWidget *row);
    void settleFocus();

    QWidget *m_rows = nullptr;
    QVBoxLayout *m_layout = nullptr;
    // Where the focus was when the rows were cleared: the row's place (-1: nowhere) and the
    // focused control's object name (empty: the row itself); and the widget that holds the
    // focus until that control can take it again.
    int m_focusRow = -1;
    QString m_focusName;
    QPointer<QWidget> m_standIn;
};

} // namespace SorrelApp
