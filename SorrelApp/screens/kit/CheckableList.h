#pragma once

#include "SorrelApp/screens/kit/InsetListView.h"
#include "design-system/SRColor.h"

#include <vector>

#include <QAbstractListModel>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

namespace SorrelApp {

// One row of a checkable list: a checkbox, a name over an optional path, an optional detail
// line and an optional note line, and a trailing text (a size). A section row is a heading
// between groups of rows and has no checkbox. Every text is shown as plain text.
struct CheckableRow
{
    QString key{};      // identity of the row; what the checked set holds
    QString title{};    // the name, in the headline font
    QString path{};     // monospaced, shortened in the middle; empty: no path line
    QString detail{};   // caption font; empty: no detail line
    QString trailing{}; // body font, at the trailing edge
    QString badge{};    // caption font after the title ("KEEP"), or before it
    const SorrelDesignSystem::DynamicColor *badgeTint = &SorrelDesignSystem::SRColor::success;
    bool badgeLeads = false; // the badge goes before the title
    QString note{};          // caption font under the detail line; empty: no note line
    bool checkable = true;   // false: the checkbox is drawn disabled and never changes
    bool isSection = false;
    QString accessibleText{}; // empty: "Select " followed by the title

    friend bool operator==(const CheckableRow &, const CheckableRow &) = default;
};

// The rows of a checkable list and the keys of the ticked ones. The checked set may hold keys
// of no row; rows show as ticked while their key is in it. GUI thread.
class CheckableListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        KeyRole = rowKeyRole,
        PathRole,
        DetailRole,
        TrailingRole,
        SectionRole,
        CheckableRole,
        BadgeRole,
        NoteRole,
    };

    explicit CheckableListModel(QObject *parent = nullptr);

    // Replaces every row with one reset.
    void setRows(std::vector<CheckableRow> rows);
    const std::vector<CheckableRow> &rows() const { return m_rows; }

    // Replaces the checked set; signals one change over all rows, no checkedChanged.
    void setChecked(QSet<QString> keys);
    const QSet<QString> &checked() const { return m_checked; }

    // The row index of `key`, or -1.
    int rowOf(const QString &key) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // Qt::CheckStateRole ticks or unticks a checkable row and signals checkedChanged.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // The user ticked or unticked `key`.
    void checkedChanged(const QString &key, bool checked);

private:
    std::vector<CheckableRow> m_rows;
    QSet<QString> m_checked;
};

// Where the parts of a row are drawn within `rect` for the given line heights.
struct CheckableRowGeometry
{
    QRect checkbox{};
    QRect title{};
    QRect path{};   // empty without a path line
    QRect detail{}; // empty without a detail line
    QRect trailing{};
    QRect note{}; // empty without a note line

    friend bool operator==(const CheckableRowGeometry &, const CheckableRowGeometry &) = default;
};

struct CheckableLineHeights
{
    int headline = 0;
    int mono = 0;
    int caption = 0;
    int checkbox = 0;
};

// The row's parts: 4 px above and below, a checkbox and then the text column 12 px apart, the
// text parts 4 px apart with `detailLines` and `noteLines` caption lines (0: no such part), and
// the trailing text (of `trailingWidth`) at the right edge. Pure.
CheckableRowGeometry checkableRowGeometry(const QRect &rect, const CheckableLineHeights &heights,
                                          bool hasPath, int detailLines, int trailingWidth,
                                          int noteLines = 0);

// The height of such a row. Pure.
int checkableRowHeight(const CheckableLineHeights &heights, bool hasPath, int detailLines,
                       int noteLines = 0);

// The detail and note of a row as the lines they are drawn on.
struct CheckableRowLines
{
    QStringList detail{};
    QStringList note{};

    friend bool operator==(const CheckableRowLines &, const CheckableRowLines &) = default;
};

// The lines of `detail` and `note` in `font` in a text column `width` wide: one line each
// (shortened when drawn) unless `wraps`, when they wrap onto as many lines as they need and
// nothing is cut. No lines for an empty text. Pure, GUI thread (font metrics).
CheckableRowLines checkableRowLines(const QString &detail, const QString &note, const QFont &font,
                                    int width, bool wraps);

// Paints rows of a CheckableListModel in the design tokens and ticks a row on a click on its
// checkbox or on the space key. Details and notes are one line each, shortened at their end,
// unless the delegate wraps them; then a row's height depends on its width. GUI thread.
class CheckableListDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit CheckableListDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The geometry of the row `index` drawn in `rect`.
    CheckableRowGeometry geometry(const QRect &rect, const QModelIndex &index) const;
    // The detail and note lines of the row `index` drawn `rowWidth` wide.
    CheckableRowLines lines(int rowWidth, const QModelIndex &index) const;

    bool wrapsText() const { return m_wrapsText; }
    void setWrapsText(bool wraps) { m_wrapsText = wraps; }

private:
    struct RowLayout;
    RowLayout layout(const QRect &rect, const QModelIndex &index) const;
    // The line heights of the row `index` (a section has a smaller title and no checkbox).
    CheckableLineHeights heightsOf(const QModelIndex &index) const;

    CheckableLineHeights m_heights;
    bool m_wrapsText = false;
};

// A list view over a CheckableListModel with its delegate; scrolls by pixel. GUI thread.
class CheckableListView final : public InsetListView
{
    Q_OBJECT

public:
    explicit CheckableListView(CheckableListModel *model, QWidget *parent = nullptr);

    // Wraps details and notes onto as many lines as they need (see CheckableListDelegate); the
    // rows are measured again whenever the list's width changes. Off by default.
    void setWrapsText(bool wraps);

    CheckableListModel *checkableModel() const { return m_model; }
    CheckableListDelegate *checkableDelegate() const { return m_delegate; }

    // The centre of the checkbox of row `row` in viewport coordinates (tests click it).
    QPoint checkboxCentre(int row) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    CheckableListModel *m_model;
    CheckableListDelegate *m_delegate;
};

} // namespace SorrelApp
