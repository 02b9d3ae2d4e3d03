/*
 * Builds the sidebar: a brand header above one flat list in which section headings and item rows
 * are both entries. What tells them apart is the case name stored under itemRole, which only the
 * rows carry; painting and row height go by it. The list's current item drives the selection: its
 * change signal is turned back into a SidebarItem, stored in m_selection and emitted.
 * applyColors() fills palettes and a style sheet at construction and whenever the application's
 * palette changes, while the delegate looks its colours up at each paint.
 */
#include "SorrelApp/shell/SidebarView.h"

#include "SorrelApp/shell/BrandMark.h"
#include "SorrelApp/shell/SidebarSection.h"
#include "SorrelApp/shell/SplashScreenView.h"
#include "design-system/ControlColors.h"
#include "design-system/SRColor.h"
#include "design-system/SRRadius.h"
#include "design-system/SRTypography.h"
#include "design-system/SymbolIcon.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

namespace {

constexpr int rowHeight = 28;
constexpr int sectionHeaderHeight = 30;
constexpr int iconSide = 16;
// The highlight's distance from the sidebar's edges, and the content's from the highlight's.
constexpr int rowInset = 8;
constexpr int rowPadding = 8;
constexpr int iconGap = 8;

QString qText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QFont sectionHeaderFont()
{
    QFont font = SR::SRTypography::caption();
    font.setWeight(QFont::DemiBold);
    return font;
}

// The product name on one line: shrunk as far as productNameScale allows when it does not fit,
// then cut with an ellipsis.
class ProductNameLabel final : public QLabel
{
public:
    explicit ProductNameLabel(QWidget *parent) : QLabel(productName(), parent)
    {
        setTextFormat(Qt::PlainText);
        setFont(SR::SRTypography::headline());
        // The layout ignores the name's width here, so the sidebar may become narrower than the
        // name, and the font and text that resizeEvent() sets do not feed back into the label's
        // width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setAccessibleName(productName());
    }

protected:
    // Starts from the headline font and the full name each time, not from what the label shows, so
    // the name grows back when the sidebar widens. Shrinking comes first; elidedText() cuts only
    // what still does not fit.
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        QFont font = SR::SRTypography::headline();
        const double natural = QFontMetricsF(font).horizontalAdvance(productName());
        const double available = contentsRect().width();
        const double scale = productNameScale(natural, available);
        if (scale < 1.0)
            font.setPixelSize(std::max(1, static_cast<int>(std::floor(font.pixelSize() * scale))));
        setFont(font);
        setText(QFontMetricsF(font).elidedText(productName(), Qt::ElideRight, available));
    }
};

// Draws a section header as a small heading and a row as its symbol and title, the selected row
// on a rounded highlight in the accent colour.
class SidebarDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // The view hands the same painter to row after row, so both ways out of this method
        // restore it.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect area = option.rect;
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!index.data(SidebarView::itemRole).isValid()) {
            painter->setFont(sectionHeaderFont());
            painter->setPen(SR::SRColor::textSecondary.resolve());
            // Indented by 16 px, level with the rows' icons, and ending 4 px above the bottom
            // edge, so that the free space lies above the heading and sets its section off from
            // the one before.
            const QRect textArea = area.adjusted(rowInset + rowPadding, 0, -rowInset, -4);
            painter->drawText(
                textArea, Qt::AlignLeft | Qt::AlignBottom,
                painter->fontMetrics().elidedText(text, Qt::ElideRight, textArea.width()));
            painter->restore();
            return;
        }
        const QRectF row = QRectF(area).adjusted(rowInset, 1, -rowInset, -1);
        // Selection is tested first, so a selected row under the mouse keeps its accent highlight.
        if (option.state & QStyle::State_Selected) {
            QColor highlight = SR::SRColor::accent.resolve();
            highlight.setAlphaF(0.2F);
            painter->setPen(Qt::NoPen);
            painter->setBrush(highlight);
            painter->drawRoundedRect(row, SR::SRRadius::small, SR::SRRadius::small);
        } else if (option.state & QStyle::State_MouseOver) {
            QColor hover = SR::SRColor::textPrimary.resolve();
            hover.setAlphaF(0.06F);
            painter->setPen(Qt::NoPen);
            painter->setBrush(hover);
            painter->drawRoundedRect(row, SR::SRRadius::small, SR::SRRadius::small);
        }
        // The keyboard's place: the current row while the list has the focus and the keyboard
        // is in use in the window.
        const auto keyboardFocus = QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
        // Compared with the whole mask because both flags must be set; a plain non-zero test would
        // draw the ring with either one.
        if ((option.state & keyboardFocus) == keyboardFocus)
            SR::paintFocusRing(*painter, row, SR::SRRadius::small);
        const int iconLeft = area.left() + rowInset + rowPadding;
        // QRect::center() rounds down, hence the + 1: in a row from 0 to 27 the centre is 13, so
        // the icon covers 6 to 21 with 6 px free above and below.
        const QRect iconArea(iconLeft, area.center().y() - iconSide / 2 + 1, iconSide, iconSide);
        index.data(Qt::DecorationRole).value<QIcon>().paint(painter, iconArea);
        // QRect::right() is the last pixel inside, not the one after it. In a row 220 wide from 0
        // the icon covers 16 to 31 and the title 40 to 203, which leaves 16 px at the right edge.
        const QRect textArea(iconArea.right() + 1 + iconGap, area.top(),
                             area.right() - rowInset - rowPadding - iconArea.right() - iconGap,
                             area.height());
        painter->setFont(SR::SRTypography::body());
        painter->setPen(SR::SRColor::textPrimary.resolve());
        painter->drawText(
            textArea, Qt::AlignLeft | Qt::AlignVCenter,
            painter->fontMetrics().elidedText(text, Qt::ElideRight, textArea.width()));
        painter->restore();
    }

    // The width is 0 because a top-to-bottom list stretches its entries to the viewport; only the
    // height counts.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        return {0, index.data(SidebarView::itemRole).isValid() ? rowHeight : sectionHeaderHeight};
    }
};

} // namespace

QColor sidebarScrollHandleColor(SR::Appearance appearance)
{
    return SR::scrollBarHandle.resolve(appearance);
}

// The first test also keeps a zero width out of the division. 200 in 180 gives 0.9; 200 in 100
// gives 0.5, raised to 0.85, so the name is still about 170 wide and the caller has to cut it.
double productNameScale(double naturalWidth, double availableWidth)
{
    if (naturalWidth <= 0 || naturalWidth <= availableWidth)
        return 1.0;
    return std::max(minimumProductNameScale, availableWidth / naturalWidth);
}

SidebarView::SidebarView(QWidget *parent) : QWidget(parent)
{
    m_header = new QWidget(this);
    m_header->setAutoFillBackground(true);
    auto *mark = new BrandMark(22, std::string(SR::sparklesSymbol), SR::SRColor::accent, m_header);
    m_productLabel = new ProductNameLabel(m_header);
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    headerRow->setSpacing(8);
    headerRow->addWidget(mark, 0, Qt::AlignVCenter);
    headerRow->addWidget(m_productLabel, 1, Qt::AlignVCenter);

    m_list = new QListWidget(this);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Headings and rows differ in height (30 and 28), so the view must ask the delegate for each
    // entry's size.
    m_list->setUniformItemSizes(false);
    m_list->setMouseTracking(true);
    m_list->setItemDelegate(new SidebarDelegate(m_list));
    // An entry built with the list as its parent appends itself and belongs to the list, so the
    // order of these loops is the display order.
    for (const SidebarSection section : allSidebarSections) {
        if (const auto header = title(section)) {
            auto *headerItem = new QListWidgetItem(qText(*header), m_list);
            // Neither selectable nor enabled, so clicks and the arrow keys pass it by; the
            // delegate draws it in its own colour, so it does not look disabled.
            headerItem->setFlags(Qt::NoItemFlags);
        }
        for (const SidebarItem item : items(section)) {
            auto *row = new QListWidgetItem(SR::symbolIcon(systemImage(item), SR::SRColor::accent),
                                            qText(title(item)), m_list);
            row->setData(itemRole, qText(toText(item)));
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
    }
    // Set before the signal is connected, so the starting selection is not announced as a change.
    m_list->setCurrentItem(rowOf(m_selection));

    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *current) {
        if (current == nullptr)
            return;
        const auto item =
            SorrelCore::fromText<SidebarItem>(current->data(itemRole).toString().toStdString());
        if (!item || *item == m_selection)
            return;
        // Stored before the signal, so a slot that asks selection() gets the new item.
        m_selection = *item;
        emit selectionChanged(*item);
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_list, 1);

    setAccessibleName(QStringLiteral("Sidebar"));
    applyColors();
}

// Only moves the list's current item; the handler connected in the constructor then updates
// m_selection and emits selectionChanged, just as after a click.
void SidebarView::select(SidebarItem item)
{
    m_list->setCurrentItem(rowOf(item));
}

QListWidgetItem *SidebarView::rowOf(SidebarItem item) const
{
    const QString name = qText(toText(item));
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->data(itemRole).toString() == name)
            return m_list->item(row);
    }
    return nullptr;
}

// applyColors() changes the palettes of child widgets, which sends PaletteChange, a different
// event, so this does not set itself off again.
bool SidebarView::event(QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyColors();
    return QWidget::event(event);
}

void SidebarView::applyColors()
{
    const QColor secondaryBackground = SR::SRColor::backgroundSecondary.resolve();
    const QColor text = SR::SRColor::textPrimary.resolve();

    QPalette headerPalette = m_header->palette();
    headerPalette.setColor(QPalette::Window, secondaryBackground);
    m_header->setPalette(headerPalette);
    QPalette labelPalette = m_productLabel->palette();
    labelPalette.setColor(QPalette::WindowText, text);
    m_productLabel->setPalette(labelPalette);

    // The rows themselves are drawn by the delegate, which resolves its colours as it paints.
    QPalette listPalette = m_list->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        listPalette.setColor(group, QPalette::Base, secondaryBackground);
        listPalette.setColor(group, QPalette::Window, secondaryBackground);
        listPalette.setColor(group, QPalette::Text, text);
    }
    m_list->setPalette(listPalette);
    // Asked for explicitly because the delegate also paints with colours that are not in this
    // palette, such as the accent.
    m_list->viewport()->update();

    // A slim bar without step buttons beside the rows: the handle in every scroll bar's colour,
    // on the sidebar's background (every scroll bar's track).
    const QColor handle = sidebarScrollHandleColor(SR::currentAppearance());
    // The 2 px margins leave 6 of the 10 px for the handle, so a radius of 3 rounds its ends to
    // half circles. The colours are copied in as text, so the sheet has to be set anew when they
    // change.
    m_list->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: %1; width: 10px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %2; border-radius: 3px; "
                       "min-height: 32px; margin: 2px 2px 2px 2px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical "
                       "{ height: 0; border: none; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical "
                       "{ background: none; }")
            .arg(secondaryBackground.name(), handle.name()));
}

} // namespace SorrelApp
