/*
 * Shows rows of text with a tick box and captions that can wrap, and keeps which rows are ticked.
 * The model holds the rows and the set of ticked keys apart, so a tick belongs to a key and
 * outlasts a new set of rows. A click on the box or a press of Space runs through the delegate's
 * editorEvent() into setData(), the one place that reports a change of a tick. The delegate's
 * layout() breaks the captions into lines, places the parts and adds up the height in one go;
 * painting, hit testing and the heights of wrapped rows rely on it and so agree. With wrapping on,
 * the height depends on the width, so the view lays out again when its width changes.
 */
#include "SorrelApp/screens/kit/CheckableList.h"

#include "SorrelApp/screens/kit/ElidedLabel.h"
#include "SorrelApp/screens/kit/RowText.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

namespace {

constexpr int rowPadding = static_cast<int>(SR::SRSpacing::xxs);
// Kept between the tick box and the text, and between the text and the trailing text, but only
// where there is a box or a trailing text.
constexpr int columnSpacing = static_cast<int>(SR::SRSpacing::sm);
// As the screen's header has it, so that the rows' text lines up with the title and their
// trailing buttons with the header's.
constexpr int sidePadding = static_cast<int>(SR::SRSpacing::md);

} // namespace

CheckableListModel::CheckableListModel(QObject *parent) : QAbstractListModel(parent) {}

// The ticked keys are left alone: a row that comes back under its key is still ticked, and a key
// whose row is gone stays in the set until setChecked() replaces it.
void CheckableListModel::setRows(std::vector<CheckableRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Replaces the whole set, including keys that no row has at present. Views are told to repaint,
// but checkedChanged is not emitted, so a caller that passes in its own state is not called back
// for it.
void CheckableListModel::setChecked(QSet<QString> keys)
{
    m_checked = std::move(keys);
    // Without rows there is no first or last index to name in the signal.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
}

// Headings are searched too, and of equal keys the first is found; -1 when there is none.
int CheckableListModel::rowOf(const QString &key) const
{
    const auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                    [&](const CheckableRow &row) { return row.key == key; });
    return found == m_rows.end() ? -1 : static_cast<int>(found - m_rows.begin());
}

int CheckableListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant CheckableListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const CheckableRow &row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case Qt::CheckStateRole:
        // An empty value, unlike Unchecked, tells Qt that the row has no tick box at all.
        if (row.isSection)
            return {};
        return m_checked.contains(row.key) ? Qt::Checked : Qt::Unchecked;
    case Qt::AccessibleTextRole:
        if (row.isSection)
            return row.title;
        // The text stands for the tick box, so it says what ticking does: without a text of its
        // own, a row titled Photos reads "Select Photos". A heading above reads as its bare title.
        return row.accessibleText.isEmpty() ? QStringLiteral("Select ") + row.title
                                            : row.accessibleText;
    case Qt::ToolTipRole:
        return row.path.isEmpty() ? QVariant() : QVariant(row.path);
    case KeyRole:
        return row.key;
    case PathRole:
        return row.path;
    case DetailRole:
        return row.detail;
    case TrailingRole:
        return row.trailing;
    case SectionRole:
        return row.isSection;
    case CheckableRole:
        // A heading is not checkable whatever its own flag says, the same answer flags() gives.
        return row.checkable && !row.isSection;
    case BadgeRole:
        return row.badge;
    case NoteRole:
        return row.note;
    default:
        return {};
    }
}

// Returns true when the row ends up in the state asked for, changed or not, and false when it
// cannot be ticked at all.
bool CheckableListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // flags() grants this bit only to a checkable row within range, so the one test turns away
    // invalid indexes, headings and fixed rows, and the row can be read below.
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    const CheckableRow &row = m_rows[static_cast<std::size_t>(index.row())];
    // Anything but Checked, a partial tick included, counts as not ticked.
    const bool checked = value.value<Qt::CheckState>() == Qt::Checked;
    // Setting the state a row already has succeeds without a signal, so a receiver that writes the
    // same state back does not start a loop.
    if (checked == m_checked.contains(row.key))
        return true;
    if (checked)
        m_checked.insert(row.key);
    else
        m_checked.remove(row.key);
    // Views hear of the change before the listeners of checkedChanged, and both find the set
    // already updated.
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit checkedChanged(row.key, checked);
    return true;
}

// A heading stays enabled but is neither selectable nor checkable. The missing checkable bit is
// what makes setData() and the delegate's editorEvent() ignore it.
Qt::ItemFlags CheckableListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return Qt::NoItemFlags;
    const CheckableRow &row = m_rows[static_cast<std::size_t>(index.row())];
    if (row.isSection)
        return Qt::ItemIsEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (row.checkable)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// The box counts as a minimum height. With a padding of 4 and a box of 16, a text block of 14
// gives 8 + 16 = 24, and one of 52 gives 8 + 52 = 60.
int checkableRowHeight(const CheckableLineHeights &heights, bool hasPath, int detailLines,
                       int noteLines)
{
    const int text = rowTextHeight(heights.headline, heights.mono, heights.caption, hasPath,
                                   detailLines, noteLines);
    return 2 * rowPadding + std::max(text, heights.checkbox);
}

// Takes the box from the left and the trailing text from the right; the text column is what
// remains. Only the position and width of `rect` are used, so a height of 0 will do when just the
// width of the column is wanted.
CheckableRowGeometry checkableRowGeometry(const QRect &rect, const CheckableLineHeights &heights,
                                          bool hasPath, int detailLines, int trailingWidth,
                                          int noteLines)
{
    CheckableRowGeometry geometry;
    const int top = rect.top() + rowPadding;
    int left = rect.left() + sidePadding;
    // One past the last usable column, as QRect::right() is still inside: a width of 300 from 0
    // with a side padding of 10 gives 290.
    const int right = rect.right() - sidePadding + 1;
    // A box height of 0 marks a heading: its text starts at the side padding, without a box or the
    // gap after it.
    if (heights.checkbox > 0) {
        geometry.checkbox = QRect(left, top, heights.checkbox, heights.checkbox);
        left += heights.checkbox + columnSpacing;
    }
    geometry.trailing = QRect(right - trailingWidth, top, trailingWidth, heights.headline);
    // Without trailing text its rectangle has no width and no gap is taken. For a row of 300 with
    // padding and gaps of 10, a box of 16 and a trailing width of 40, the text starts at 36, the
    // trailing text at 250, and the text is 240 - 36 = 204 wide.
    const int textRight = geometry.trailing.left() - (trailingWidth > 0 ? columnSpacing : 0);
    const RowTextRects text =
        rowTextRects(left, top, textRight - left, heights.headline, heights.mono, heights.caption,
                     hasPath, detailLines, noteLines);
    geometry.title = text.title;
    geometry.path = text.path;
    geometry.detail = text.detail;
    geometry.note = text.note;
    return geometry;
}

// An empty text gives no lines and therefore takes no height. Without wrapping each text is one
// line, and font and width are not looked at, so layout() may pass a width of 0.
CheckableRowLines checkableRowLines(const QString &detail, const QString &note, const QFont &font,
                                    int width, bool wraps)
{
    const auto linesOf = [&](const QString &text) {
        if (text.isEmpty())
            return QStringList();
        return wraps ? wrapText(text, font, width) : QStringList{text};
    };
    return {.detail = linesOf(detail), .note = linesOf(note)};
}

// The result of one layout pass at one width. The caption rectangles are sized for exactly these
// lines, so lines and geometry from different passes must not be mixed.
struct CheckableListDelegate::RowLayout
{
    CheckableRowGeometry geometry;
    CheckableRowLines lines;
    int height = 0;
};

// Measured once for all rows, which needs a running QApplication. The style's indicator height
// serves as both sides of the box, which is laid out as a square.
CheckableListDelegate::CheckableListDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
    m_heights.headline = QFontMetrics(SR::SRTypography::headline()).height();
    m_heights.mono = QFontMetrics(SR::SRTypography::mono()).height();
    m_heights.caption = QFontMetrics(SR::SRTypography::caption()).height();
    m_heights.checkbox = QApplication::style()->pixelMetric(QStyle::PM_IndicatorHeight);
}

// Works on a copy, as the measured heights serve every row. A heading loses its box, and its title
// line shrinks to the caption height because paint() draws it in the caption font; both have to
// change together.
CheckableLineHeights CheckableListDelegate::heightsOf(const QModelIndex &index) const
{
    CheckableLineHeights heights = m_heights;
    if (index.data(CheckableListModel::SectionRole).toBool()) {
        heights.checkbox = 0;
        heights.headline = heights.caption;
    }
    return heights;
}

// Wrapping needs the column's width and the final geometry needs the number of lines, so the
// geometry is worked out twice: first with one detail line just for the width, then with the lines
// that width produced. Without wrapping the first pass is left out.
CheckableListDelegate::RowLayout CheckableListDelegate::layout(const QRect &rect,
                                                               const QModelIndex &index) const
{
    const QString trailing = index.data(CheckableListModel::TrailingRole).toString();
    const int trailingWidth =
        trailing.isEmpty() ? 0 : QFontMetrics(SR::SRTypography::body()).horizontalAdvance(trailing);
    // Taken once and used for the trial width, the geometry and the height, so a heading is
    // measured without its box in all three.
    const CheckableLineHeights heights = heightsOf(index);
    const bool hasPath = !index.data(CheckableListModel::PathRole).toString().isEmpty();
    RowLayout result;
    // The text column is as wide whatever number of lines it holds.
    const int textWidth =
        m_wrapsText ? checkableRowGeometry(rect, heights, hasPath, 1, trailingWidth).detail.width()
                    : 0;
    result.lines = checkableRowLines(index.data(CheckableListModel::DetailRole).toString(),
                                     index.data(CheckableListModel::NoteRole).toString(),
                                     SR::SRTypography::caption(), textWidth, m_wrapsText);
    const auto detailLines = static_cast<int>(result.lines.detail.size());
    const auto noteLines = static_cast<int>(result.lines.note.size());
    result.geometry =
        checkableRowGeometry(rect, heights, hasPath, detailLines, trailingWidth, noteLines);
    // Comes from the line counts and not from `rect`, so sizeHint() can ask with a rectangle of no
    // height and gets the height to reserve.
    result.height = checkableRowHeight(heights, hasPath, detailLines, noteLines);
    return result;
}

CheckableRowGeometry CheckableListDelegate::geometry(const QRect &rect,
                                                     const QModelIndex &index) const
{
    return layout(rect, index).geometry;
}

CheckableRowLines CheckableListDelegate::lines(int rowWidth, const QModelIndex &index) const
{
    return layout(QRect(0, 0, rowWidth, 0), index).lines;
}

// In the unwrapped case the tests for detail and note are passed as line counts: false is 0 lines
// and true is 1. That matches what checkableRowLines() gives without wrapping, so the shortcut and
// layout() reach the same height.
QSize CheckableListDelegate::sizeHint(const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    // Rows of one line each are as tall at any width: no text needs measuring, which keeps lists
    // of many thousands quick to lay out.
    if (!m_wrapsText)
        return {0,
                checkableRowHeight(heightsOf(index),
                                   !index.data(CheckableListModel::PathRole).toString().isEmpty(),
                                   !index.data(CheckableListModel::DetailRole).toString().isEmpty(),
                                   !index.data(CheckableListModel::NoteRole).toString().isEmpty())};
    // Stands only when the option's widget is not a list view. Otherwise the viewport's width less
    // the spacing on both sides is used: 320 with a spacing of 2 gives 316. A width other than the
    // painted one could break the text into another number of lines than the row has room for.
    int rowWidth = option.rect.width();
    // A list view lays its rows out as wide as its viewport.
    if (const auto *view = qobject_cast<const QListView *>(option.widget))
        rowWidth = view->viewport()->width() - 2 * view->spacing();
    return {0, layout(QRect(0, 0, rowWidth, 0), index).height};
}

void CheckableListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    painter->save();
    const bool section = index.data(CheckableListModel::SectionRole).toBool();
    // Laid out at the width being painted, so lines and rectangles match; paint() and
    // editorEvent() find the box at the same place.
    const RowLayout row = layout(option.rect, index);
    const CheckableRowGeometry &parts = row.geometry;
    if (section)
        painter->fillRect(option.rect, SR::SRColor::backgroundSecondary.resolve());
    else
        drawRowFocus(*painter, option);

    if (!section) {
        QStyleOptionViewItem box = option;
        box.rect = parts.checkbox;
        // The option may arrive with these bits set. On and Off exclude each other, so both are
        // cleared before one is chosen, and the focus is dropped because drawRowFocus() has
        // already marked the row.
        box.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_HasFocus);
        box.state |= index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked
                         ? QStyle::State_On
                         : QStyle::State_Off;
        // Drawn as disabled but still with its tick, so a fixed row shows its state.
        if (!index.data(CheckableListModel::CheckableRole).toBool())
            box.state &= ~QStyle::State_Enabled;
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
    }

    const QString badge = index.data(CheckableListModel::BadgeRole).toString();
    const auto *model = qobject_cast<const CheckableListModel *>(index.model());
    // The badge's tint and side have no role, so they are read from the row itself. With another
    // kind of model the pointer is null, and the badge gets the success colour and does not lead.
    const CheckableRow *source =
        model ? &model->rows()[static_cast<std::size_t>(index.row())] : nullptr;
    const SR::DynamicColor &badgeTint = source ? *source->badgeTint : SR::SRColor::success;
    const bool badgeLeads = source && source->badgeLeads;
    // The caption font goes with the title height heightsOf() gives a heading.
    if (section)
        drawTitleWithBadge(*painter, parts.title, SR::SRTypography::caption(),
                           SR::SRColor::textSecondary, index.data(Qt::DisplayRole).toString(),
                           badge, badgeTint, badgeLeads);
    else
        drawTitleWithBadge(*painter, parts.title, SR::SRTypography::headline(),
                           SR::SRColor::textPrimary, index.data(Qt::DisplayRole).toString(), badge,
                           badgeTint, badgeLeads);
    drawRowLine(*painter, parts.path, SR::SRTypography::mono(), SR::SRColor::textTertiary,
                index.data(CheckableListModel::PathRole).toString(), Qt::ElideMiddle,
                Qt::AlignLeft);
    // Wrapped lines fit their width already: they are never shortened.
    const Qt::TextElideMode captionMode = m_wrapsText ? Qt::ElideNone : Qt::ElideRight;
    // Detail and note are drawn alike, one caption height per line: in a rectangle starting at 50
    // with a caption height of 14, the third line starts at 50 + 2 * 14 = 78. A caption without
    // lines draws nothing.
    for (const auto &[rect, lines] :
         {std::pair{parts.detail, &row.lines.detail}, std::pair{parts.note, &row.lines.note}}) {
        for (int i = 0; i < lines->size(); ++i)
            drawRowLine(*painter,
                        QRect(rect.left(), rect.top() + i * m_heights.caption, rect.width(),
                              m_heights.caption),
                        SR::SRTypography::caption(), SR::SRColor::textSecondary, lines->at(i),
                        captionMode, Qt::AlignLeft);
    }
    // Its rectangle is as wide as the text measured in the body font by layout(), so there is
    // nothing to shorten.
    drawRowLine(*painter, parts.trailing, SR::SRTypography::body(), SR::SRColor::textPrimary,
                index.data(CheckableListModel::TrailingRole).toString(), Qt::ElideNone,
                Qt::AlignRight);
    painter->restore();
}

bool CheckableListDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                        const QStyleOptionViewItem &option,
                                        const QModelIndex &index)
{
    // Headings and fixed rows leave here, so their clicks and keys stay with the view.
    if (!(index.flags() & Qt::ItemIsUserCheckable))
        return false;
    bool toggle = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // Swallow the press on the box so that the release alone ticks it.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // A press beside the box returns false and is handled by the view as a press on the row.
        return geometry(option.rect, index).checkbox.contains(mouse->position().toPoint());
    }
    // Only a left release inside the box ticks it; a click on the row's text leaves the tick
    // alone.
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        toggle = mouse->button() == Qt::LeftButton &&
                 geometry(option.rect, index).checkbox.contains(mouse->position().toPoint());
        break;
    }
    // A key has no position: it applies to the row the view passes in, wherever the pointer is.
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        toggle = key == Qt::Key_Space || key == Qt::Key_Select;
        break;
    }
    default:
        break;
    }
    if (!toggle)
        return false;
    const bool checked = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    // The new state is the opposite of the one the model reports now. Going through setData()
    // repaints the box and emits checkedChanged; its true result marks the event as used.
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

// The view owns the delegate but not the model, which has to outlive it because m_model is used
// without a test.
CheckableListView::CheckableListView(CheckableListModel *model, QWidget *parent)
    : InsetListView(parent), m_model(model), m_delegate(new CheckableListDelegate(this))
{
    setModel(model);
    setItemDelegate(m_delegate);
    // Rows carry the selectable flag, but this view selects none: a tick is the only choice a row
    // shows.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows are laid out in batches, so that a list of many thousands opens at once.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
}

// The switch changes how sizeHint() finds every row's height, so heights already laid out no
// longer hold and a new layout is requested.
void CheckableListView::setWrapsText(bool wraps)
{
    m_delegate->setWrapsText(wraps);
    scheduleDelayedItemsLayout();
}

// A change of height alone, or of width without wrapping, asks for no extra layout here, since
// neither alters a row's height.
void CheckableListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Wrapped rows are as tall as their text at the new width. The layout is delayed, as the
    // list's own is, so that a scroll bar coming or going does not lay out within this event.
    if (m_delegate->wrapsText() && event->size().width() != event->oldSize().width())
        scheduleDelayedItemsLayout();
}

// In viewport coordinates, as visualRect() gives them, so the point moves with scrolling. It is
// meaningful for a row that has a box; a heading's box rectangle is empty.
QPoint CheckableListView::checkboxCentre(int row) const
{
    const QModelIndex index = m_model->index(row);
    return m_delegate->geometry(visualRect(index), index).checkbox.center();
}

} // namespace SorrelApp
