/*
 * Shows the findings of the security audit, most severe first, or a page that tells why there are
 * none. Free functions choose the page, the order, the count line and the look of the badge; the
 * view draws the result. Findings, progress and failure are read from AppEnvironment on each
 * redraw, while the view itself remembers whether an audit it started has ended. Two handlers
 * given to the audit keep the screen current: one rebuilds the rows, the other refreshes the
 * header, the button and the page.
 */
#include "SorrelApp/screens/SecurityDashboardView.h"

#include "SorrelApp/screens/kit/ElidedLabel.h"
#include "SorrelApp/screens/kit/LinkFailure.h"
#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/screens/kit/ResultsStack.h"
#include "SorrelApp/screens/kit/RowList.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/SecurityFinding.h"
#include "core/SecuritySeverity.h"
#include "design-system/SRColor.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"

#include <algorithm>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;
using SorrelCore::SecurityFinding;
using SorrelCore::SecuritySeverity;

namespace SecurityDashboard {

// Until a first audit has ended, only busy or notScanned is possible, whatever the other flags
// say. After that isRunning no longer matters, so a repeated audit keeps the current page instead
// of the busy one. Example: scanned, running, with findings gives findings; scanned, without
// findings, last audit failed gives auditFailed.
SecurityDashboardContent content(bool hasScannedOnce, bool isRunning, bool hasFindings,
                                 bool lastAuditFailed)
{
    using enum SecurityDashboardContent;
    if (!hasScannedOnce)
        return isRunning ? busy : notScanned;
    // Tested before the failure flag, so existing findings stay on screen even when that flag is
    // set.
    if (hasFindings)
        return findings;
    // A failed audit leaves no findings; it must never read as a clean bill of health.
    return lastAuditFailed ? auditFailed : noIssues;
}

std::vector<SecurityFinding> sortedFindings(const std::vector<SecurityFinding> &findings)
{
    std::vector<SecurityFinding> sorted = findings;
    // Sorts a copy by falling severity and keeps equal ones in their given order: severities 1, 3,
    // 3, 2 become 3, 3, 2, 1. This relies on the enum's values rising with severity.
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const SecurityFinding &a, const SecurityFinding &b) { return a.severity > b.severity; });
    return sorted;
}

QString countLine(bool hasScannedOnce, std::int64_t count)
{
    // Zero findings give no line, just like a screen without a finished audit; telling those two
    // apart is left to the page below the header.
    if (!hasScannedOnce || count == 0)
        return {};
    return countText(count) + QStringLiteral(" finding") + pluralS(count);
}

QString badgeText(SecuritySeverity severity)
{
    // Only the pointer is passed, so the text is read up to its terminating null; the names that
    // toText returns must therefore end in one, as string literals do.
    return QString::fromUtf8(SorrelCore::toText(severity).data()).toUpper();
}

const SR::DynamicColor &badgeColor(SecuritySeverity severity)
{
    // Without a default branch, compilers that check switches over enums can point out a severity
    // added later. The return after the switch serves values outside the enum.
    switch (severity) {
    case SecuritySeverity::info:
    case SecuritySeverity::low:
        return SR::SRColor::textSecondary;
    case SecuritySeverity::medium:
        return SR::SRColor::warning;
    case SecuritySeverity::high:
    case SecuritySeverity::critical:
        return SR::SRColor::danger;
    }
    return SR::SRColor::textSecondary;
}

} // namespace SecurityDashboard

namespace {

QLabel *rowLabel(QWidget *parent, TokenColors *colors, const char *name, const QString &text,
                 const QFont &font, const SR::DynamicColor &token)
{
    QLabel *label = colors->label(parent, name, text, font, token);
    // Long titles and explanations then grow in height instead of forcing the row wider. The badge
    // turns this off again for itself.
    label->setWordWrap(true);
    return label;
}

} // namespace

SecurityDashboardView::SecurityDashboardView(AppEnvironment &environment,
                                             PlatformServices &platform, QWidget *parent)
    : QWidget(parent), m_environment(environment), m_platform(platform)
{
    setWindowTitle(QStringLiteral("Security Dashboard"));
    auto *colors = new TokenColors(this);
    colors->setBackground(this, SR::SRColor::background);

    m_header = new ScreenHeader(QStringLiteral("Security Dashboard"), this);
    m_header->setCaption(QStringLiteral(
        "Gatekeeper, FileVault, Firewall, XProtect, app signing/notarization, SSH key and shell "
        "startup file permissions."));
    m_header->captionLabel()->setWordWrap(true);
    addSecuritySettingsButton(m_header, this, m_platform);
    m_auditButton =
        m_header->addButton(QStringLiteral("auditButton"), scanButtonText(false, false));
    connect(m_auditButton, &QPushButton::clicked, this, &SecurityDashboardView::runAudit);

    m_list = new RowList(QStringLiteral("findingList"), static_cast<int>(SR::SRSpacing::sm), this);

    m_stack = new ResultsStack(m_list, this);

    layOutScreen(this, {m_header}, m_stack);

    // The work is split so that a call to the second handler updates the header, the button and
    // the page without recreating the rows.
    m_environment.securityAudit().follow(
        this, [this] { rebuildRows(); }, [this] { refresh(); });
    // Draws the findings the environment already holds, before any notice from the audit arrives.
    rebuildRows();
    refresh();
}

SecurityDashboardView::~SecurityDashboardView() = default;

void SecurityDashboardView::runAudit()
{
    // The audit belongs to the state object and outlives the screen; the screen only learns
    // that it ended, while it still exists.
    QPointer<SecurityDashboardView> self(this);
    m_environment.runSecurityAudit([self] {
        if (!self)
            return;
        // Set before the refresh, because the count line, the button text and the choice of page
        // all depend on it. It records that an audit ended, not that it succeeded; refresh asks
        // the environment about failure separately.
        self->m_hasScannedOnce = true;
        self->refresh();
    });
}

QStringList SecurityDashboardView::shownTitles() const
{
    QStringList titles;
    // Finds the titles by the object name that rebuildRows gives them, so the name must stay the
    // same in both places. The result is what the widgets show, not what the environment holds.
    for (const QLabel *label :
         m_list->rowsWidget()->findChildren<QLabel *>(QStringLiteral("findingTitle")))
        titles.push_back(label->text());
    return titles;
}

// Throws the old rows away and builds one for each finding: badge and title on the first line,
// then the explanation, the evidence and the recommended fix.
void SecurityDashboardView::rebuildRows()
{
    m_list->clearRows();
    const std::vector<SecurityFinding> findings =
        SecurityDashboard::sortedFindings(m_environment.securityFindings());
    for (const SecurityFinding &finding : findings) {
        const ListRow parts = m_list->newRow({});
        QWidget *row = parts.widget;
        TokenColors *colors = parts.colors;
        QVBoxLayout *rowColumn = parts.texts;
        QHBoxLayout *titleRow = parts.addTitleLine();
        QLabel *badge =
            rowLabel(row, colors, "badge", SecurityDashboard::badgeText(finding.severity),
                     SR::SRTypography::caption(), SecurityDashboard::badgeColor(finding.severity));
        // The badge is a short word beside a title that can take several lines, so it is kept on
        // one line; the stretch of 1 gives the title the remaining width.
        badge->setWordWrap(false);
        titleRow->addWidget(badge);
        titleRow->addWidget(rowLabel(row, colors, "findingTitle",
                                     QString::fromStdString(finding.title),
                                     SR::SRTypography::headline(), SR::SRColor::textPrimary),
                            1);
        rowColumn->addWidget(rowLabel(row, colors, "explanation",
                                      QString::fromStdString(finding.explanation),
                                      SR::SRTypography::body(), SR::SRColor::textSecondary));
        const QString evidence = QString::fromStdString(finding.evidence);
        // Evidence can be long: at most two lines of it at the row's own width, the whole text
        // as the tool tip.
        auto *evidenceLabel = new ElidedLabel(Qt::ElideRight, 2, row);
        evidenceLabel->setObjectName(QStringLiteral("evidence"));
        evidenceLabel->setFont(SR::SRTypography::mono());
        colors->set(evidenceLabel, QPalette::WindowText, SR::SRColor::textTertiary);
        evidenceLabel->setFullText(evidence);
        evidenceLabel->setToolTip(evidence);
        rowColumn->addWidget(evidenceLabel);
        rowColumn->addWidget(rowLabel(row, colors, "fix",
                                      QString::fromStdString(finding.recommendedFix),
                                      SR::SRTypography::caption(), SR::SRColor::info));
        m_list->addRow(row);
    }
}

// Derives everything outside the rows from the environment's current state, so it can be called at
// any time and as often as needed. It creates no rows: a change of findings needs rebuildRows as
// well.
void SecurityDashboardView::refresh()
{
    const bool isRunning = m_environment.isRunningSecurityAudit();
    const auto count = static_cast<std::int64_t>(m_environment.securityFindings().size());
    m_header->setCountLine(SecurityDashboard::countLine(m_hasScannedOnce, count));
    m_auditButton->setText(scanButtonText(isRunning, m_hasScannedOnce));
    // Disabled while an audit runs, so a click can't ask for a second one.
    m_auditButton->setEnabled(!isRunning);

    // The choice is kept in a member and the switch draws from it, so the recorded page and the
    // visible one agree.
    m_content = SecurityDashboard::content(m_hasScannedOnce, isRunning, count > 0,
                                           m_environment.lastSecurityAuditFailed());
    switch (m_content) {
    case SecurityDashboardContent::busy:
        // Reached only before a first audit has ended. In later runs the button's text and
        // disabled state are what this method changes to show that work is going on.
        m_stack->showBusy(operationBusyLook(m_environment.securityAuditProgress(),
                                            m_environment.securityAuditStartedAt(),
                                            QStringLiteral("Scanning…")));
        break;
    case SecurityDashboardContent::notScanned:
        m_stack->showEmpty({.symbol = "checkmark.shield",
                            .tint = &SR::SRColor::info,
                            .text = QStringLiteral("Not scanned yet")});
        break;
    case SecurityDashboardContent::noIssues:
        m_stack->showEmpty({.symbol = "checkmark.shield",
                            .tint = &SR::SRColor::success,
                            .text = QStringLiteral("No issues found")});
        break;
    case SecurityDashboardContent::auditFailed:
        // Uses the same symbol as the two pages above, so the warning colour, here on the text as
        // well, and the wording must set a failed audit apart from one without issues.
        m_stack->showEmpty({.symbol = "checkmark.shield",
                            .tint = &SR::SRColor::warning,
                            .text = QStringLiteral("The security audit could not be completed."),
                            .textTint = &SR::SRColor::warning});
        break;
    case SecurityDashboardContent::findings:
        // The rows were filled by rebuildRows; this only brings the list to the front.
        m_stack->showResults();
        break;
    }
}

} // namespace SorrelApp
