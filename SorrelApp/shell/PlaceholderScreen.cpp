/*
 * Builds a centred column of symbol and title for a sidebar item, and stores the screen name and
 * arguments only to be read back.
 */
#include "SorrelApp/shell/PlaceholderScreen.h"

#include "design-system/SRColor.h"
#include "design-system/SRTypography.h"
#include "design-system/SymbolIcon.h"

#include <QLabel>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

namespace {

constexpr int symbolSide = 40;

} // namespace

PlaceholderScreen::PlaceholderScreen(SidebarItem item, QString screenName, QVariantMap arguments,
                                     QWidget *parent)
    : QWidget(parent), m_item(item), m_screenName(std::move(screenName)),
      m_arguments(std::move(arguments))
{
    // Uses the member: the parameter `screenName` was moved from in the initialiser list.
    setObjectName(m_screenName);

    auto *symbol = new QLabel(this);
    symbol->setPixmap(
        SR::symbolIcon(systemImage(item), SR::SRColor::info).pixmap(symbolSide, symbolSide));
    symbol->setAlignment(Qt::AlignCenter);

    // A string_view need not end in a zero byte, so its length is passed along with its pointer.
    const std::string_view heading = title(item);
    auto *titleLabel =
        new QLabel(QString::fromUtf8(heading.data(), static_cast<qsizetype>(heading.size())), this);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(SR::SRTypography::title());
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setObjectName(QStringLiteral("title"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    // This stretch and the equal one after the title share the spare height, which keeps the pair
    // centred vertically.
    column->addStretch(1);
    column->addWidget(symbol);
    column->addWidget(titleLabel);
    column->addStretch(1);
}

} // namespace SorrelApp
