#pragma once

#include "SorrelApp/screens/kit/DeclaredTypes.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class QPushButton;

namespace SorrelDesignSystem {
struct DynamicColor;
} // namespace SorrelDesignSystem

namespace SorrelApp {

class AppEnvironment;
class PlatformServices;
class ResultsStack;
class RowList;
class ScreenHeader;

// What the lower part of the security dashboard shows.
enum class SecurityDashboardContent { notScanned, busy, auditFailed, noIssues, findings };

// The derived values of the security dashboard. Pure functions, any thread.
namespace SecurityDashboard {

// Before an audit started here has ended: the progress bar while one runs, else "Not scanned
// yet". After it: the findings, else the failure when the last audit failed, else "No issues
// found" (a rescan keeps what is shown).
SecurityDashboardContent content(bool hasScannedOnce, bool isRunning, bool hasFindings,
                                 bool lastAuditFailed);
// The findings most severe first; equal severities keep the audit's order.
std::vector<SorrelCore::SecurityFinding>
sortedFindings(const std::vector<SorrelCore::SecurityFinding> &findings);
// "n finding" with an "s" unless n is 1; empty before an audit or without findings.
QString countLine(bool hasScannedOnce, std::int64_t count);
// The badge text (the severity's name in capitals) and its colour token.
QString badgeText(SorrelCore::SecuritySeverity severity);
const SorrelDesignSystem::DynamicColor &badgeColor(SorrelCore::SecuritySeverity severity);

} // namespace SecurityDashboard

// The security audit's findings, most severe first, each with its badge, explanation,
// evidence and fix; a button to run the audit and one to open the desktop's security
// settings. Only an audit started from this screen shows results. GUI thread.
class SecurityDashboardView final : public QWidget
{
    Q_OBJECT

public:
    SecurityDashboardView(AppEnvironment &environment, PlatformServices &platform,
                          QWidget *parent = nullptr);
    ~SecurityDashboardView() override;

    bool hasScannedOnce() const { return m_hasScannedOnce; }
    SecurityDashboardContent shownContent() const { return m_content; }
    // The titles of the finding rows shown, top to bottom.
    QStringList shownTitles() const;

private:
    void refresh();
    void rebuildRows();
    void runAudit();

    AppEnvironment &m_environment;
    PlatformServices &m_platform;
    bool m_hasScannedOnce = false;
    SecurityDashboardContent m_content = SecurityDashboardContent::notScanned;

    ScreenHeader *m_header = nullptr;
    QPushButton *m_auditButton = nullptr;
    ResultsStack *m_stack = nullptr;
    RowList *m_list = nullptr;
};

} // namespace SorrelApp
