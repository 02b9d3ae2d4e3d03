/*
 * Builds a bar with a summary label and a button, and keeps both in step with the selection. show
 * and showCount differ only in the summary they compose; both end in showSummary, which also sets
 * the button from the count and the running flag. A click is passed on as quarantineRequested for
 * the owner to act on.
 */
#include "SorrelApp/screens/kit/SelectionFooter.h"

#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "design-system/SRColor.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

SelectionFooter::SelectionFooter(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("footer"));
    auto *colors = new TokenColors(this);
    colors->setBackground(this, SR::SRColor::surface);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("selectionSummary"));
    m_summary->setFont(SR::SRTypography::caption());
    colors->set(m_summary, QPalette::WindowText, SR::SRColor::textSecondary);
    // Starts with the idle label; the enabled state is first set by show or showCount.
    m_button = new QPushButton(quarantineButtonText(false), this);
    m_button->setObjectName(QStringLiteral("quarantineButton"));
    colors->set(m_button, QPalette::ButtonText, SR::SRColor::accent);
    connect(m_button, &QPushButton::clicked, this, &SelectionFooter::quarantineRequested);
    auto *row = new QHBoxLayout(this);
    const int pad = static_cast<int>(SR::SRSpacing::md);
    row->setContentsMargins(pad, pad, pad, pad);
    row->addWidget(m_summary, 1);
    row->addWidget(m_button);
}

// Hides QWidget::show() for callers holding a SelectionFooter; to make the bar visible, use
// setVisible(true) or a QWidget pointer.
void SelectionFooter::show(std::int64_t selectedCount, std::int64_t selectedBytes,
                           bool isQuarantining)
{
    showSummary(selectionSummaryText(selectedCount, selectedBytes), selectedCount, isQuarantining);
}

void SelectionFooter::showCount(std::int64_t selectedCount, bool isQuarantining)
{
    showSummary(countText(selectedCount) + QStringLiteral(" selected"), selectedCount,
                isQuarantining);
}

void SelectionFooter::showSummary(const QString &summary, std::int64_t selectedCount,
                                  bool isQuarantining)
{
    m_summary->setText(summary);
    m_button->setText(quarantineButtonText(isQuarantining));
    // With 3 selected and nothing running the button can be pressed; with 0 selected, or during a
    // quarantine, it cannot.
    m_button->setEnabled(quarantineButtonEnabled(selectedCount, isQuarantining));
}

} // namespace SorrelApp
