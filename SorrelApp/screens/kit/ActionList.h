#pragma once

#include "SorrelApp/screens/kit/InsetListView.h"
#include "design-system/SRColor.h"

#include <vector>

#include <QAbstractListModel>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

namespace SorrelApp {

// A button drawn in a row of an action list.
struct RowAction
{
    QString id{};   // what actionTriggered reports
    QString text{}; // the button's label
    const SorrelDesignSystem::DynamicColor *tint = &SorrelDesignSystem::SRColor::accent;
    bool enabled = true;
    // The key that presses it on the current row besides Return on its own stop:
    // Qt::Key_Delete (Delete, or Backspace, the Mac's delete key), or none.
    Qt::Key key = Qt::Key_unknown;

    friend bool operator==(const RowAction &, const RowAction &) = default;
};

// One row of an action list: a name with an optional badge over an optional path and an optional
// detail line, a trailing text (a size) and the row's buttons at the trailing edge. A section row
// is a heading between groups of rows and has no buttons. Every text is shown as plain text.
struct ActionRow
{
    QString key{};   // identity of the row; what actionTriggered reports
    QString title{}; // the name, in the headline font
    QString badge{}; // caption font after the name ("UNSIGNED"); empty: no badge
    const SorrelDesignSystem::DynamicColor *badgeTint = &SorrelDesignSystem::SRColor::textSecondary;
    QString path{};     // monospaced, shortened in the middle; empty: no path line
    QString detail{};   // caption font; empty: no detail line
    QString trailing{}; // body font, before the buttons
    const SorrelDesignSystem::DynamicColor *trailingTint =
        &SorrelDesignSystem::SRColor::textPrimary;
    bool trailingMono = false; // the trailing text in the monospaced font
    bool isSection = false;
    std::vector<RowAction> actions{};

    friend bool operator==(const ActionRow &, const ActionRow &) = default;
};

// What a screen reader says of a row's buttons, in their order: each button's name and how the
// keyboard presses it from the row ("Restore: Return. Delete: Delete key."); a disabled
// button is "unavailable". Empty for a section or a row without buttons. Pure.
QString rowActionsDescription(const ActionRow &row);

// The rows of an action list: a row's key under rowKeyRole, its name under
// Qt::AccessibleTextRole, its buttons under Qt::AccessibleDescriptionRole; a section can never
// be the current row. GUI thread.
class ActionListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit ActionListModel(QObject *parent = nullptr);

    // Replaces every row with one reset.
    void setRows(std::vector<ActionRow> rows);
    const std::vector<ActionRow> &rows() const { return m_rows; }
    // The row index of `key`, or -1.
    int rowOf(const QString &key) const;
    // The row at `row`; rows()[row].
    const ActionRow &rowAt(int row) const { return m_rows[static_cast<std::size_t>(row)]; }

    // Presses the button `actionID` of the row `key` as a click would: reports actionTriggered
    // when the row has that button and it is enabled. Returns whether it did.
    bool trigger(const QString &key, const QString &actionID);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // A button of a row was pressed.
    void actionTriggered(const QString &key, const QString &actionID);

private:
    std::vector<ActionRow> m_rows;
};

// Where the parts of an action row are drawn within a row rectangle.
struct ActionRowGeometry
{
    QRect title{};
    QRect path{};   // empty without a path line
    QRect detail{}; // empty without a detail line
    QRect trailing{};
    std::vector<QRect> actions{}; // one per button, in the row's order

    friend bool operator==(const ActionRowGeometry &, const ActionRowGeometry &) = default;
};

struct ActionLineHeights
{
    int headline = 0;
    int mono = 0;
    int caption = 0;
    int button = 0;
};

// The row's parts: 4 px above and below and 12 px at the sides; the text column, then the
// trailing text (of `trailingWidth`) and the buttons (of `actionWidths`), 12 px apart and
// centred on the first text line's height or the button's, whichever is taller; the text lines
// 4 px apart. Pure.
ActionRowGeometry actionRowGeometry(const QRect &rect, const ActionLineHeights &heights,
                                    bool hasPath, bool hasDetail, int trailingWidth,
                                    const std::vector<int> &actionWidths);
// The height of such a row. Pure.
int actionRowHeight(const ActionLineHeights &heights, bool hasPath, bool hasDetail,
                    bool hasActions);

// Paints the rows of an ActionListModel in the design tokens and presses a row's button on a
// click inside it. GUI thread.
class ActionListDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ActionListDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The geometry of the row `index` drawn in `rect`.
    ActionRowGeometry geometry(const QRect &rect, const QModelIndex &index) const;

private:
    ActionLineHeights m_heights;
};

// A list view over an ActionListModel with its delegate; scrolls by pixel, selects nothing.
//
// The keyboard reaches every button: the arrow keys move the current row, each enabled button of
// the current row is a stop of its own for Tab and Shift+Tab (the first when Tab enters the list,
// the last when Shift+Tab does), Return, Enter and Space press the button the keyboard stands on
// and a button's own key (RowAction::key) presses it from anywhere on the row. The button the
// keyboard stands on carries the focus ring inside the row's. A click on a button makes its row
// current, as a click elsewhere on the row does, so that a dialog it opens hands the keyboard
// back to that row. GUI thread.
class ActionListView final : public InsetListView
{
    Q_OBJECT

public:
    explicit ActionListView(ActionListModel *model, QWidget *parent = nullptr);

    ActionListModel *actionModel() const { return m_model; }

    // The centre of the button `actionID` of the row `row` in viewport coordinates (tests click
    // it); a null point when the row has no such button.
    QPoint actionCentre(int row, const QString &actionID) const;

    // The index, among the current row's buttons, of the one the keyboard stands on.
    int focusedAction() const { return m_focusedAction; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    // The current row when it has buttons, else null.
    const ActionRow *currentRowWithActions() const;
    void standOn(int action);

    ActionListModel *m_model;
    ActionListDelegate *m_delegate;
    int m_focusedAction = 0;
    // The key of the row whose button m_focusedAction counts in: a new set of rows that keeps
    // the row keeps the keyboard on the same button.
    QString m_focusedRowKey;
};

} // namespace SorrelApp
