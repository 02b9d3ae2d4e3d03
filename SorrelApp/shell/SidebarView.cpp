#include "SorrelApp/shell/SidebarView.h"

#include "SorrelApp/shell/BrandMark.h"
#include "SorrelApp/shell/SidebarSection.h"
#include "SorrelApp/shell/SplashScreenView.h"
#include "design-system/SRColor.h"
#include "design-system/SRTypography.h"
#include "design-system/SymbolIcon.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

namespace {

constexpr int rowHeight = 28;
constexpr int sectionHeaderHeight = 30;
constexpr int iconSide = 16;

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

} // namespace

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
    m_productLabel = new QLabel(productName(), m_header);
    m_productLabel->setTextFormat(Qt::PlainText);
    m_productLabel->setFont(SR::SRTypography::headline());
    m_productLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_productLabel->setMinimumWidth(0);
    m_productLabel->setAccessibleName(productName());
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    headerRow->setSpacing(8);
    headerRow->addWidget(mark, 0, Qt::AlignVCenter);
    headerRow->addWidget(m_productLabel, 1, Qt::AlignVCenter);

    m_list = new QListWidget(this);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(iconSide, iconSide));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setUniformItemSizes(false);
    for (const SidebarSection section : allSidebarSections) {
        if (const auto header = title(section)) {
            auto *headerItem = new QListWidgetItem(qText(*header), m_list);
            // Neither selectable nor enabled, so clicks and the arrow keys pass it by; its colour
            // is set explicitly so that it does not look disabled.
            headerItem->setFlags(Qt::NoItemFlags);
            headerItem->setFont(sectionHeaderFont());
            headerItem->setTextAlignment(Qt::AlignLeft | Qt::AlignBottom);
            headerItem->setSizeHint(QSize(0, sectionHeaderHeight));
        }
        for (const SidebarItem item : items(section)) {
            auto *row = new QListWidgetItem(SR::symbolIcon(systemImage(item), SR::SRColor::accent),
                                            qText(title(item)), m_list);
            row->setData(itemRole, qText(toText(item)));
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            row->setFont(SR::SRTypography::body());
            row->setSizeHint(QSize(0, rowHeight));
        }
    }
    m_list->setCurrentItem(rowOf(m_selection));

    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *current) {
        if (current == nullptr)
            return;
        const auto item =
            SorrelCore::fromText<SidebarItem>(current->data(itemRole).toString().toStdString());
        if (!item || *item == m_selection)
            return;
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

bool SidebarView::event(QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyColors();
    return QWidget::event(event);
}

void SidebarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitProductName();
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

    QPalette listPalette = m_list->palette();
    QColor highlight = SR::SRColor::accent.resolve();
    highlight.setAlphaF(0.22F);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        listPalette.setColor(group, QPalette::Base, secondaryBackground);
        listPalette.setColor(group, QPalette::Window, secondaryBackground);
        listPalette.setColor(group, QPalette::Text, text);
        listPalette.setColor(group, QPalette::Highlight, highlight);
        listPalette.setColor(group, QPalette::HighlightedText, text);
    }
    m_list->setPalette(listPalette);

    const QColor headerText = SR::SRColor::textSecondary.resolve();
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *entry = m_list->item(row);
        if (entry->flags() == Qt::NoItemFlags)
            entry->setForeground(headerText);
    }
}

void SidebarView::fitProductName()
{
    QFont font = SR::SRTypography::headline();
    const double natural = QFontMetricsF(font).horizontalAdvance(productName());
    const double available = m_productLabel->contentsRect().width();
    const double scale = productNameScale(natural, available);
    if (scale < 1.0)
        font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * scale)));
    m_productLabel->setFont(font);
    m_productLabel->setText(
        QFontMetricsF(font).elidedText(productName(), Qt::ElideRight, available));
}

} // namespace SorrelApp
