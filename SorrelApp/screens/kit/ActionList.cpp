/*
 * Paints rows of text with push buttons drawn straight onto them, so a long list needs no widget
 * per row, and turns clicks and keys into one signal. A mouse release in the delegate and a key
 * press in the view both end in the model's trigger(), which emits only for an enabled button. One
 * geometry function places the buttons for painting, for hit testing and for the view, so a button
 * is pressed exactly where it is seen. The view keeps which button the keyboard stands on, as an
 * index together with the key of its row, and the delegate reads that index while painting. A
 * receiver of the signal may replace the rows at once, so row pointers are not used after a
 * trigger.
 */
#include "SorrelApp/screens/kit/ActionList.h"

#include "SorrelApp/screens/kit/RowText.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"

#include <algorithm>

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

namespace {

// Used by both actionRowHeight() and actionRowGeometry(): if the two took different values, the
// parts would no longer fit the height the view reserves.
constexpr int rowPadding = static_cast<int>(SR::SRSpacing::xxs);
constexpr int columnSpacing = static_cast<int>(SR::SRSpacing::sm);
// As the screen's header has it, so that the rows' text lines up with the title and their
// trailing buttons with the header's.
constexpr int sidePadding = static_cast<int>(SR::SRSpacing::md);
constexpr int buttonPadding = static_cast<int>(SR::SRSpacing::sm);

// Reaches the row itself because tints, badge and buttons have no role in data(). Null for another
// kind of model, an invalid index or a row past the end, so callers test it first. The pointer
// leads into the model's vector and holds only until the next setRows().
const ActionRow *rowOfIndex(const QModelIndex &index)
{
    const auto *model = qobject_cast<const ActionListModel *>(index.model());
    if (!model || !index.isValid() || index.row() >= model->rowCount())
        return nullptr;
    return &model->rowAt(index.row());
}

// Measured in the application font, the one paint() sets for the labels. A label of 40 px with a
// padding of 10 gives 40 + 2 * 10 = 60.
int buttonWidth(const QString &text)
{
    return QFontMetrics(QApplication::font()).horizontalAdvance(text) + 2 * buttonPadding;
}

} // namespace

QString rowActionsDescription(const ActionRow &row)
{
    if (row.isSection)
        return {};
    QStringList parts;
    // Tab goes from one enabled button to the next, starting on the first enabled one.
    int tabs = 0;
    for (const RowAction &action : row.actions) {
        QString how;
        if (!action.enabled)
            how = QStringLiteral("unavailable");
        else if (action.key == Qt::Key_Delete)
            how = QStringLiteral("Delete key");
        else if (tabs == 0)
            how = QStringLiteral("Return");
        else if (tabs == 1)
            how = QStringLiteral("Tab, then Return");
        else
            how = QStringLiteral("Tab %1 times, then Return").arg(tabs);
        // A button with the Delete key is still a Tab stop and is counted; a disabled one is not.
        // Restore, Delete (Delete key) and Info, all enabled, give "Return", "Delete key" and "Tab
        // 2 times, then Return".
        if (action.enabled)
            ++tabs;
        parts.push_back(action.text + QStringLiteral(": ") + how + QStringLiteral("."));
    }
    return parts.join(QLatin1Char(' '));
}

ActionListModel::ActionListModel(QObject *parent) : QAbstractListModel(parent) {}

// The reset invalidates every QModelIndex, and references from rowAt() end with the old vector.
// Only a row's key carries over, which is how rowOf() and the view recognise a row that is listed
// again.
void ActionListModel::setRows(std::vector<ActionRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Searches from the top, so of two rows with the same key the first is found. Headings are passed
// over even when their key matches, which keeps trigger() away from them.
int ActionListModel::rowOf(const QString &key) const
{
    const auto found = std::find_if(m_rows.begin(), m_rows.end(), [&](const ActionRow &row) {
        return !row.isSection && row.key == key;
    });
    return found == m_rows.end() ? -1 : static_cast<int>(found - m_rows.begin());
}

// Takes key and id instead of an index, so a request that comes after the rows have changed finds
// the right row or none. An unknown key, an unknown id and a disabled button all give false
// without a signal.
bool ActionListModel::trigger(const QString &key, const QString &actionID)
{
    const int row = rowOf(key);
    if (row < 0)
        return false;
    for (const RowAction &action : rowAt(row).actions) {
        if (action.id == actionID && action.enabled) {
            // The loop ends right after the signal: a receiver that calls setRows() destroys the
            // buttons being iterated.
            emit actionTriggered(key, actionID);
            return true;
        }
    }
    return false;
}

int ActionListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children; a flat model has to answer 0 for a valid parent.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ActionListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ActionRow &row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.title;
    case Qt::AccessibleDescriptionRole:
        return rowActionsDescription(row);
    // A heading reports no key even if its row carries one, in step with rowOf().
    case rowKeyRole:
        return row.isSection ? QString() : row.key;
    case Qt::ToolTipRole:
        return row.path.isEmpty() ? QVariant() : QVariant(row.path);
    default:
        return {};
    }
}

// Rows are enabled but not selectable, which is enough to become current. The view's
// mousePressEvent() tests the same flag, so a heading cannot be made current there by a click
// either.
Qt::ItemFlags ActionListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return Qt::NoItemFlags;
    // A heading is passed over by the keyboard.
    return rowAt(index.row()).isSection ? Qt::NoItemFlags : Qt::ItemIsEnabled;
}

// The taller of text and button decides. With a padding of 4 and a button of 28, a text block of
// 20 gives 8 + 28 = 36, and one of 52 gives 8 + 52 = 60.
int actionRowHeight(const ActionLineHeights &heights, bool hasPath, bool hasDetail, bool hasActions)
{
    const int text =
        rowTextHeight(heights.headline, heights.mono, heights.caption, hasPath, hasDetail);
    return 2 * rowPadding + std::max(text, hasActions ? heights.button : 0);
}

// Works inwards from the right edge: the buttons first, then the trailing text, and the text
// column gets what is left. `right` is the first column no longer free, and each placed part moves
// it left by its width and one gap.
ActionRowGeometry actionRowGeometry(const QRect &rect, const ActionLineHeights &heights,
                                    bool hasPath, bool hasDetail, int trailingWidth,
                                    const std::vector<int> &actionWidths)
{
    ActionRowGeometry geometry;
    const int top = rect.top() + rowPadding;
    const int left = rect.left() + sidePadding;
    // QRect::right() is the last column inside the rectangle, hence the 1. A row from 0 of width
    // 300 with a side padding of 10 gives 299 - 10 + 1 = 290.
    int right = rect.right() - sidePadding + 1;
    // The button height counts only when there are buttons, as in actionRowHeight(). Otherwise the
    // trailing text would be centred on a line the row has no room for and sink below the title.
    const int firstLine =
        actionWidths.empty() ? heights.headline : std::max(heights.headline, heights.button);
    geometry.actions.resize(actionWidths.size());
    // Last button first. The test comes before the decrement, so the unsigned index stops at 0 and
    // an empty list is skipped. With right at 290, widths 60 and 50 and gaps of 10, the second
    // button starts at 240, the first at 170, and right ends at 160.
    for (std::size_t i = actionWidths.size(); i-- > 0;) {
        geometry.actions[i] = QRect(right - actionWidths[i], top + (firstLine - heights.button) / 2,
                                    actionWidths[i], heights.button);
        right -= actionWidths[i] + columnSpacing;
    }
    if (trailingWidth > 0) {
        geometry.trailing = QRect(right - trailingWidth, top + (firstLine - heights.headline) / 2,
                                  trailingWidth, heights.headline);
        right -= trailingWidth + columnSpacing;
    }
    const RowTextRects text = rowTextRects(left, top, right - left, heights.headline, heights.mono,
                                           heights.caption, hasPath, hasDetail);
    geometry.title = text.title;
    geometry.path = text.path;
    geometry.detail = text.detail;
    return geometry;
}

// Measured once and used for every row, so laying out a long list does not ask for font heights
// again. Fonts and the temporary button need a running QApplication.
ActionListDelegate::ActionListDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
    m_heights.headline = QFontMetrics(SR::SRTypography::headline()).height();
    m_heights.mono = QFontMetrics(SR::SRTypography::mono()).height();
    m_heights.caption = QFontMetrics(SR::SRTypography::caption()).height();
    // A button is built only to learn the height the style gives it; its width is not used, as
    // buttonWidth() sets that per label.
    m_heights.button = QPushButton(QStringLiteral("Restore")).sizeHint().height();
}

// An index without a row gives a geometry without buttons, so loops over the result find nothing
// to hit or draw.
ActionRowGeometry ActionListDelegate::geometry(const QRect &rect, const QModelIndex &index) const
{
    const ActionRow *row = rowOfIndex(index);
    if (!row)
        return {};
    // Must be the font paint() draws the trailing text in, since that text is not shortened to its
    // rectangle.
    const QFont trailingFont =
        row->trailingMono ? SR::SRTypography::mono() : SR::SRTypography::body();
    const int trailingWidth =
        row->trailing.isEmpty() ? 0 : QFontMetrics(trailingFont).horizontalAdvance(row->trailing);
    std::vector<int> widths;
    // Buttons listed on a heading are ignored here and in sizeHint(), so they take no room, are
    // not painted and cannot be clicked.
    if (!row->isSection) {
        for (const RowAction &action : row->actions)
            widths.push_back(buttonWidth(action.text));
    }
    return actionRowGeometry(rect, m_heights, !row->path.isEmpty(), !row->detail.isEmpty(),
                             trailingWidth, widths);
}

// The height depends on which parts a row has and not on how long they are, so no text is
// measured. The width is left at 0 because drawing takes it from the rectangle the view hands
// over.
QSize ActionListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const ActionRow *row = rowOfIndex(index);
    if (!row)
        return {};
    return {0, actionRowHeight(m_heights, !row->path.isEmpty(), !row->detail.isEmpty(),
                               !row->isSection && !row->actions.empty())};
}

void ActionListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const ActionRow *row = rowOfIndex(index);
    if (!row)
        return;
    // The painter is shared with the rows that follow; the matching restore() undoes the fonts and
    // colours set for this one.
    painter->save();
    const ActionRowGeometry parts = geometry(option.rect, index);
    if (row->isSection)
        painter->fillRect(option.rect, SR::SRColor::backgroundSecondary.resolve());
    else
        drawRowFocus(*painter, option);

    // Tints are held by pointer and dereferenced here and below: each must point to a colour that
    // outlives the row, as the defaults do.
    drawTitleWithBadge(*painter, parts.title, SR::SRTypography::headline(),
                       SR::SRColor::textPrimary, row->title, row->badge, *row->badgeTint);
    drawRowLine(*painter, parts.path, SR::SRTypography::mono(), SR::SRColor::textTertiary,
                row->path, Qt::ElideMiddle);
    drawRowLine(*painter, parts.detail, SR::SRTypography::caption(), SR::SRColor::textSecondary,
                row->detail, Qt::ElideRight);
    // Nothing is shortened, because geometry() made this rectangle as wide as the text in the same
    // font.
    drawRowLine(*painter, parts.trailing,
                row->trailingMono ? SR::SRTypography::mono() : SR::SRTypography::body(),
                *row->trailingTint, row->trailing, Qt::ElideNone, Qt::AlignRight);

    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The button the keyboard stands on, on the current row of a list that has the keyboard.
    const auto keyboardFocus = QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    // Both state bits must be set. With focus alone, as after a click, the comparison fails,
    // `focused` stays -1 and matches no button, so no ring is drawn.
    const auto *view = qobject_cast<const ActionListView *>(widget);
    const int focused =
        view && (option.state & keyboardFocus) == keyboardFocus ? view->focusedAction() : -1;
    for (std::size_t i = 0; i < parts.actions.size() && i < row->actions.size(); ++i) {
        const RowAction &action = row->actions[i];
        QStyleOptionButton button;
        button.rect = parts.actions[i];
        button.text = action.text;
        button.palette = option.palette;
        // The Disabled group is left out, so a disabled button takes the palette's own text colour
        // instead of its tint.
        for (const auto group : {QPalette::Active, QPalette::Inactive})
            button.palette.setColor(group, QPalette::ButtonText, action.tint->resolve());
        button.state = QStyle::State_Raised;
        if (action.enabled)
            button.state |= QStyle::State_Enabled;
        else
            button.palette.setCurrentColorGroup(QPalette::Disabled);
        if (static_cast<int>(i) == focused)
            button.state |= keyboardFocus;
        button.fontMetrics = painter->fontMetrics();
        // The labels were measured in this font; in another one they could outgrow their buttons.
        painter->setFont(QApplication::font());
        style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    }
    painter->restore();
}

// True tells the view that the event is used up, false lets it carry on. Only a mouse press or
// release on one of the row's buttons is used up; the rest of the row stays with the view.
bool ActionListDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                     const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const ActionRow *row = rowOfIndex(index);
    if (!row || row->isSection)
        return false;
    // The second press of a double click arrives as its own event type and has to be swallowed
    // too. Each of the two releases then triggers once.
    const bool press =
        event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (!press && event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const ActionRowGeometry parts = geometry(option.rect, index);
    // The rectangle and the button share an index. A release of the right or middle mouse button
    // here is used up as well but triggers nothing, and a click on a disabled button is turned
    // down by trigger().
    for (std::size_t i = 0; i < parts.actions.size() && i < row->actions.size(); ++i) {
        if (!parts.actions[i].contains(mouse->position().toPoint()))
            continue;
        // The press is swallowed so that the release alone presses the button.
        if (!press && mouse->button() == Qt::LeftButton) {
            // The row may be replaced by what the action does: copy what is reported.
            const QString key = row->key;
            const QString id = row->actions[i].id;
            // The cast holds because rowOfIndex() found a row, which it does only for this type of
            // model. `row` may point to nothing once the call returns.
            static_cast<ActionListModel *>(model)->trigger(key, id);
        }
        return true;
    }
    return false;
}

// The delegate belongs to the view. The model is not taken over and must live as long as the view,
// which reads m_model without a test.
ActionListView::ActionListView(ActionListModel *model, QWidget *parent)
    : InsetListView(parent), m_model(model), m_delegate(new ActionListDelegate(this))
{
    setModel(model);
    setItemDelegate(m_delegate);
    // The current row is the only mark a row can carry, so moving through the list changes no
    // selection.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    // Rows are laid out in batches, so that a list of many thousands opens at once.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
}

// The pointer holds until the next setRows(). A result that is not null has at least one button,
// which focusInEvent() and currentChanged() rely on for their upper bound.
const ActionRow *ActionListView::currentRowWithActions() const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || current.row() >= m_model->rowCount())
        return nullptr;
    const ActionRow &row = m_model->rowAt(current.row());
    return row.isSection || row.actions.empty() ? nullptr : &row;
}

// Index and row key are stored together: currentChanged() compares the key to decide whether the
// index still applies. The repaint moves the ring, which is drawn by the delegate and not by a
// widget.
void ActionListView::standOn(int action)
{
    m_focusedAction = action;
    m_focusedRowKey = currentKey();
    viewport()->update();
}

void ActionListView::keyPressEvent(QKeyEvent *event)
{
    const ActionRow *row = currentRowWithActions();
    // Enter on the number pad carries the keypad modifier, so that one is masked out; with Shift,
    // Control or another modifier the key goes to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (row == nullptr || !plain) {
        InsetListView::keyPressEvent(event);
        return;
    }
    // The row may be replaced by what the button does: copy what is reported.
    const QString key = row->key;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // A held key triggers once: its repeats are accepted and dropped. A disabled button does
        // nothing, as trigger() turns it down, but the key is still used up and does not reach the
        // base class.
        if (!event->isAutoRepeat() && m_focusedAction < static_cast<int>(row->actions.size()))
            m_model->trigger(key, row->actions[static_cast<std::size_t>(m_focusedAction)].id);
        event->accept();
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // The first button marked with the Delete key takes the press wherever the keyboard stands
        // on the row. If it is disabled the key is used up without effect; without such a button
        // it goes on to the base class.
        for (const RowAction &action : row->actions) {
            if (action.key == Qt::Key_Delete) {
                if (!event->isAutoRepeat())
                    m_model->trigger(key, action.id);
                event->accept();
                return;
            }
        }
        break;
    default:
        break;
    }
    InsetListView::keyPressEvent(event);
}

// Qt asks this before Tab moves the focus: true keeps it in the list, and the base class call at
// the end lets it leave.
bool ActionListView::focusNextPrevChild(bool next)
{
    // Tab and Shift+Tab stop on each enabled button of the current row before they leave.
    if (const ActionRow *row = hasFocus() ? currentRowWithActions() : nullptr) {
        // The search starts beside the present button and steps over disabled ones. With enabled,
        // disabled, enabled and the keyboard on 0, Tab tries 1, stands on 2, and the next Tab
        // reaches 3, which is outside, and leaves.
        const int count = static_cast<int>(row->actions.size());
        for (int action = m_focusedAction + (next ? 1 : -1); action >= 0 && action < count;
             action += next ? 1 : -1) {
            if (row->actions[static_cast<std::size_t>(action)].enabled) {
                standOn(action);
                return true;
            }
        }
    }
    return InsetListView::focusNextPrevChild(next);
}

void ActionListView::focusInEvent(QFocusEvent *event)
{
    // Goes first because Qt may choose a current row here when there is none, and the code below
    // works on that row.
    InsetListView::focusInEvent(event);
    const ActionRow *row = currentRowWithActions();
    if (row == nullptr)
        return;
    const bool backwards = event->reason() == Qt::BacktabFocusReason;
    // Focus that returns in another way, such as by a click or from a closed dialog, keeps the
    // button the keyboard stood on.
    if (!backwards && event->reason() != Qt::TabFocusReason)
        return;
    // Entering by Tab stands on the first enabled button, by Shift+Tab on the last.
    const int count = static_cast<int>(row->actions.size());
    int action = backwards ? count - 1 : 0;
    while (action >= 0 && action < count && !row->actions[static_cast<std::size_t>(action)].enabled)
        action += backwards ? -1 : 1;
    // If no button is enabled the walk runs off the end, and the clamp brings it back: two
    // disabled buttons entered by Tab end at 2 and become 1. There is at least one button, so the
    // bounds are in order.
    standOn(std::clamp(action, 0, count - 1));
}

void ActionListView::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (index.isValid() && (index.flags() & Qt::ItemIsEnabled)) {
        // A press on a button is the delegate's, which Qt then does not make current.
        const bool scrolls = hasAutoScroll();
        setAutoScroll(false);
        // This runs currentChanged(), which sets the button back to 0 on a new row. The pressed
        // button must therefore be looked up after it, or the choice would be lost.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        setAutoScroll(scrolls);
        const ActionRowGeometry parts = m_delegate->geometry(visualRect(index), index);
        for (std::size_t i = 0; i < parts.actions.size(); ++i) {
            if (parts.actions[i].contains(point))
                standOn(static_cast<int>(i));
        }
    }
    InsetListView::mousePressEvent(event);
}

void ActionListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    InsetListView::currentChanged(current, previous);
    // Another row starts on its first button; the same row, listed anew, keeps its button.
    const QString key = current.data(rowKeyRole).toString();
    if (key != m_focusedRowKey) {
        m_focusedAction = 0;
        m_focusedRowKey = key;
    } else if (const ActionRow *row = currentRowWithActions()) {
        // The row may come back with fewer buttons: standing on 2 of three and listed again with
        // two gives min(2, 1) = 1.
        m_focusedAction = std::min(m_focusedAction, static_cast<int>(row->actions.size()) - 1);
    }
    // The whole viewport, since the ring has to vanish from the row left behind as well as appear
    // on the new one.
    viewport()->update();
}

// visualRect() follows scrolling, so a row scrolled out of sight gives a point outside the
// viewport. A row number the model does not have gives an invalid index and a null point.
QPoint ActionListView::actionCentre(int row, const QString &actionID) const
{
    const QModelIndex index = m_model->index(row);
    if (!index.isValid())
        return {};
    const ActionRowGeometry parts = m_delegate->geometry(visualRect(index), index);
    const ActionRow &shown = m_model->rowAt(row);
    for (std::size_t i = 0; i < parts.actions.size() && i < shown.actions.size(); ++i) {
        if (shown.actions[i].id == actionID)
            return parts.actions[i].center();
    }
    return {};
}

} // namespace SorrelApp
