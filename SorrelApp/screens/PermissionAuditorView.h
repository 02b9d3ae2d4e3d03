#pragma once

#include "SorrelApp/screens/kit/DeclaredTypes.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

class QLabel;
class QMessageBox;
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

// What the lower part of the permission auditor shows (the warning about unreadable databases
// comes on top of the last two).
enum class PermissionAuditorContent { notAudited, busy, noProfiles, profiles };

// The derived values of the permission auditor. Pure functions, any thread.
namespace PermissionAuditor {

PermissionAuditorContent content(bool hasReport, bool hasProfiles, bool isRunning);
// "Auditing…" while an audit runs, else "Rescan" with a report and "Scan" without.
QString auditButtonText(bool isRunning, bool hasReport);
// "n app(s) with tracked permissions"; empty without profiles.
QString countLine(std::int64_t profiles);
// The export failure's message: the system's reason when a report file could not be written,
// else the text that there was no audit to export.
QString exportFailureMessage(const std::optional<std::string> &writeFailure);
// Only when neither privacy database could be read.
bool showsUnreadableWarning(bool couldReadUser, bool couldReadSystem);
// "LOW RISK", "MEDIUM RISK", "HIGH RISK" and their colour tokens.
QString riskBadge(SorrelCore::PermissionRiskTier tier);
const SorrelDesignSystem::DynamicColor &riskColor(SorrelCore::PermissionRiskTier tier);
QString permissionTypeLabel(SorrelCore::AppPermissionType type);
// "Granted", "Limited", "Denied", "Unknown".
QString statusWord(SorrelCore::PermissionGrantStatus status);
// The colours of a grant cell's circle and text.
const SorrelDesignSystem::DynamicColor &grantCircleColor(SorrelCore::PermissionGrantStatus status);
const SorrelDesignSystem::DynamicColor &grantTextColor(SorrelCore::PermissionGrantStatus status);
// How many columns of at least `minimum` pixels, `spacing` apart, fit in `width` (at least
// one).
int adaptiveColumnCount(int width, int minimum = 160, int spacing = 4);

} // namespace PermissionAuditor

// A grid whose columns follow its width (at least 160 px each), for the grants of one profile.
class AdaptiveGrid final : public QWidget
{
    Q_OBJECT

public:
    explicit AdaptiveGrid(QWidget *parent = nullptr);
    void addCell(QWidget *cell);
    int columnCount() const { return PermissionAuditor::adaptiveColumnCount(width()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    std::vector<QWidget *> m_cells;
};

// Which applications hold which privacy permissions, with a risk badge each; a warning when no
// privacy database could be read; buttons to audit, to open the desktop's security settings
// and to export the audit. GUI thread.
class PermissionAuditorView final : public QWidget
{
    Q_OBJECT

public:
    PermissionAuditorView(AppEnvironment &environment, PlatformServices &platform,
                          QWidget *parent = nullptr);
    ~PermissionAuditorView() override;

    PermissionAuditorContent shownContent() const { return m_content; }
    bool showsUnreadableWarning() const;
    // Writes the audit as a report file in `format`, as the Export menu's items do.
    void exportAs(SorrelCore::ReportFormat format);
    // The export failure alert while it is open.
    QMessageBox *exportFailureAlert() const;

private:
    void refresh();
    void rebuildRows();

    AppEnvironment &m_environment;
    PlatformServices &m_platform;
    PermissionAuditorContent m_content = PermissionAuditorContent::notAudited;

    ScreenHeader *m_header = nullptr;
    QPushButton *m_auditButton = nullptr;
    QPushButton *m_exportButton = nullptr;
    QPointer<QMessageBox> m_exportAlert;
    QWidget *m_warning = nullptr;
    ResultsStack *m_stack = nullptr;
    RowList *m_list = nullptr;
};

} // namespace SorrelApp
