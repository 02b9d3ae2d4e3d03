/*
 * Fills the space of a screen that has nothing to list, in one of two states: a symbol above a
 * text, or a progress bar. The constructor builds both sets of widgets once in a shared column,
 * and showEmpty and showBusy switch between them by hiding one set and showing the other, in any
 * order. The bar's own hidden flag is the record of the state that isBusy reads.
 */
#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"

#include "SorrelApp/screens/kit/ScanProgressBar.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"
#include "design-system/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

namespace {
constexpr int symbolSide = 40;
constexpr int barMaximumWidth = 360;
constexpr int padding = static_cast<int>(SR::SRSpacing::md);
} // namespace

SymbolView::SymbolView(int side, QWidget *parent) : QWidget(parent)
{
    setFixedSize(side, side);
}

void SymbolView::setSymbol(const std::string &symbol, const SR::DynamicColor &tint)
{
    m_symbol = symbol;
    // Keeps the address, not a copy, so the token must outlive this widget: paintEvent reads it at
    // each repaint.
    m_tint = &tint;
    update();
}

void SymbolView::paintEvent(QPaintEvent *)
{
    // Without a symbol name, as before the first setSymbol, the widget stays blank but keeps its
    // fixed size.
    if (m_symbol.empty())
        return;
    QPainter painter(this);
    SR::symbolIcon(m_symbol, *m_tint).paint(&painter, rect());
}

EmptyOrBusyBlock::EmptyOrBusyBlock(QWidget *parent) : QWidget(parent)
{
    m_symbol = new SymbolView(symbolSide, this);
    m_symbol->setObjectName(QStringLiteral("emptySymbol"));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("emptyText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(SR::SRTypography::body());
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_colors = new TokenColors(this);
    m_colors->set(m_text, QPalette::WindowText, SR::SRColor::textSecondary);
    m_bar = new ScanProgressBar({}, {}, {}, this);
    m_bar->setObjectName(QStringLiteral("progressBar"));

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(padding, padding, padding, padding);
    m_column->setSpacing(static_cast<int>(SR::SRSpacing::sm));
    m_column->addStretch(1);
    m_column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    // The whole width, so that a wrapped line gets its full height; the label centres itself.
    m_column->addWidget(m_text);
    // The bar grows first, up to its maximum; what is left goes to both sides alike.
    auto *barRow = new QHBoxLayout;
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->addStretch(0);
    barRow->addWidget(m_bar, 1);
    barRow->addStretch(0);
    m_column->addLayout(barRow);
    m_column->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Starts in the empty state, so isBusy is false until showBusy.
    m_bar->hide();
}

void EmptyOrBusyBlock::showEmpty(const std::string &symbol, const SR::DynamicColor &tint,
                                 const QString &text, const SR::DynamicColor &textTint)
{
    m_colors->set(m_text, QPalette::WindowText, textTint);
    // Item 0 is the stretch above the symbol. After showBusy at the top it is 0, and the symbol
    // and text would stay up there without this reset.
    m_column->setStretch(0, 1);
    m_bar->hide();
    m_symbol->setSymbol(symbol, tint);
    m_text->setText(text);
    m_symbol->show();
    m_text->show();
}

void EmptyOrBusyBlock::showBusy(std::optional<double> fraction,
                                std::optional<SorrelCore::Timestamp> startedAt,
                                const QString &statusLabel, BusyPlacement placement)
{
    const bool top = placement == BusyPlacement::top;
    // The last stretch stays 1, so 0 here leaves the spare height below the bar, while 1 halves
    // it: of 200 px, 100 go above.
    m_column->setStretch(0, top ? 0 : 1);
    // Centring the bar by alignment would hold it to its size hint, about half of 360 px.
    m_bar->setMaximumWidth(top ? QWIDGETSIZE_MAX : barMaximumWidth);
    m_symbol->hide();
    m_text->hide();
    m_bar->setFractionComplete(fraction);
    m_bar->setStartedAt(startedAt);
    m_bar->setStatusLabel(statusLabel);
    m_bar->show();
}

bool EmptyOrBusyBlock::isBusy() const
{
    // Unlike isVisible, this holds even while the block's window is not shown.
    return !m_bar->isHidden();
}

} // namespace SorrelApp
