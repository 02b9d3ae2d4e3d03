/*
 * Presents the outcome of a permission audit as a list of apps, each with a risk badge and a grid
 * of its grants, and starts audits and report exports. The functions in the PermissionAuditor
 * namespace turn report values into texts, colours and a choice of content without touching a
 * widget. The view keeps no copy of the report: rebuildRows and refresh read it from the
 * environment, the first for the list and the second for header, warning and stack. Both run once
 * at the end of construction and again through the callbacks connected there. The grants sit in a
 * grid that places its cells by hand, with one column rule deciding both its height and its
 * positions.
 */
#include "SorrelApp/screens/PermissionAuditorView.h"

#include "SorrelApp/screens/kit/LinkFailure.h"
#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ResultsStack.h"
#include "SorrelApp/screens/kit/RowList.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/AppPermissionGrant.h"
#include "core/AppPermissionProfile.h"
#include "core/AppPermissionType.h"
#include "core/PermissionAuditReport.h"
#include "core/PermissionGrantStatus.h"
#include "core/PermissionRiskTier.h"
#include "core/ReportFormat.h"
#include "core/ReportKind.h"
#include "design-system/SRColor.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"
#include "design-system/SymbolIcon.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;
using SorrelCore::AppPermissionType;
using SorrelCore::PermissionGrantStatus;
using SorrelCore::PermissionRiskTier;

namespace PermissionAuditor {

// A report outranks a running audit, so a rescan leaves the earlier results on screen. With no
// report and an audit running the answer is busy; with an empty report and an audit running it is
// noProfiles, not busy.
PermissionAuditorContent content(bool hasReport, bool hasProfiles, bool isRunning)
{
    using enum PermissionAuditorContent;
    if (!hasReport)
        return isRunning ? busy : notAudited;
    return hasProfiles ? profiles : noProfiles;
}

// The running state is settled first because this screen has its own word for it. That is why
// scanButtonText gets false as its first argument and decides on the report alone.
QString auditButtonText(bool isRunning, bool hasReport)
{
    if (isRunning)
        return QStringLiteral("Auditing…");
    return scanButtonText(false, hasReport);
}

// Zero gives a null string instead of "0 apps", which refresh also relies on when there is no
// report at all.
QString countLine(std::int64_t profiles)
{
    if (profiles == 0)
        return {};
    return countText(profiles) + QStringLiteral(" app") + pluralS(profiles) +
           QStringLiteral(" with tracked permissions");
}

QString exportFailureMessage(const std::optional<std::string> &writeFailure)
{
    // A file that could not be written is not a missing audit: say what went wrong.
    if (writeFailure)
        return QString::fromStdString(*writeFailure);
    return QStringLiteral("No permission audit data available yet — run an audit first.");
}

// One readable database is enough to keep the warning away: true and false give false, and two
// times false gives true.
bool showsUnreadableWarning(bool couldReadUser, bool couldReadSystem)
{
    return !couldReadUser && !couldReadSystem;
}

QString riskBadge(PermissionRiskTier tier)
{
    // The switch has no default, so a compiler that checks enum switches can point out a tier
    // added later. The return below it serves a value outside the enumerators and falls back to
    // the lowest tier, as riskColor does.
    switch (tier) {
    case PermissionRiskTier::low:
        return QStringLiteral("LOW RISK");
    case PermissionRiskTier::medium:
        return QStringLiteral("MEDIUM RISK");
    case PermissionRiskTier::high:
        return QStringLiteral("HIGH RISK");
    }
    return QStringLiteral("LOW RISK");
}

// Returns a reference to a shared colour token and not a resolved colour, so the caller can
// resolve it again when the appearance changes.
const SR::DynamicColor &riskColor(PermissionRiskTier tier)
{
    switch (tier) {
    case PermissionRiskTier::low:
        return SR::SRColor::textSecondary;
    case PermissionRiskTier::medium:
        return SR::SRColor::warning;
    case PermissionRiskTier::high:
        return SR::SRColor::danger;
    }
    return SR::SRColor::textSecondary;
}

QString permissionTypeLabel(AppPermissionType type)
{
    switch (type) {
    case AppPermissionType::accessibility:
        return QStringLiteral("Accessibility");
    case AppPermissionType::screenRecording:
        return QStringLiteral("Screen Recording");
    case AppPermissionType::fullDiskAccess:
        return QStringLiteral("Full Disk Access");
    case AppPermissionType::microphone:
        return QStringLiteral("Microphone");
    case AppPermissionType::camera:
        return QStringLiteral("Camera");
    case AppPermissionType::location:
        return QStringLiteral("Location");
    case AppPermissionType::contacts:
        return QStringLiteral("Contacts");
    case AppPermissionType::calendar:
        return QStringLiteral("Calendar");
    case AppPermissionType::photos:
        return QStringLiteral("Photos");
    case AppPermissionType::filesAndFolders:
        return QStringLiteral("Files & Folders");
    case AppPermissionType::automation:
        return QStringLiteral("Automation");
    case AppPermissionType::inputMonitoring:
        return QStringLiteral("Input Monitoring");
    }
    // Reached by a value without a case above. The cell would then show an empty label in front of
    // the colon.
    return {};
}

QString statusWord(PermissionGrantStatus status)
{
    switch (status) {
    case PermissionGrantStatus::granted:
        return QStringLiteral("Granted");
    case PermissionGrantStatus::limited:
        return QStringLiteral("Limited");
    case PermissionGrantStatus::denied:
        return QStringLiteral("Denied");
    case PermissionGrantStatus::unknown:
        return QStringLiteral("Unknown");
    }
    return {};
}

// Denied and unknown share the muted colour, so the circle alone doesn't tell them apart; the
// status word beside it does.
const SR::DynamicColor &grantCircleColor(PermissionGrantStatus status)
{
    switch (status) {
    case PermissionGrantStatus::granted:
        return SR::SRColor::success;
    case PermissionGrantStatus::limited:
        return SR::SRColor::warning;
    case PermissionGrantStatus::denied:
    case PermissionGrantStatus::unknown:
        return SR::SRColor::textTertiary;
    }
    return SR::SRColor::textTertiary;
}

// A limited grant is still access, so its text is as prominent as that of a full one, and the
// circle's warning colour marks the difference.
const SR::DynamicColor &grantTextColor(PermissionGrantStatus status)
{
    return status == PermissionGrantStatus::granted || status == PermissionGrantStatus::limited
               ? SR::SRColor::textPrimary
               : SR::SRColor::textTertiary;
}

int adaptiveColumnCount(int width, int minimum, int spacing)
{
    // Besides giving narrow widths their single column, this keeps a minimum of zero away from the
    // division, where zero spacing would make the divisor zero.
    if (minimum <= 0 || width < minimum)
        return 1;
    // n columns need n * minimum + (n - 1) * spacing pixels, which solves to this quotient once a
    // spacing is added to both sides. With 160 and 4, a width of 480 gives 484 / 164 = 2 columns,
    // and 488 gives 492 / 164 = 3.
    return std::max(1, (width + spacing) / (minimum + spacing));
}

} // namespace PermissionAuditor

namespace {

// Must equal the default spacing of adaptiveColumnCount, which the grid calls with its width
// alone. A larger gap here would squeeze cells below the 160 px that the column count promises.
constexpr int gridSpacing = 4;

// A grant: a small filled circle and "Label: Status".
class GrantCell final : public QWidget
{
public:
    GrantCell(const SorrelCore::AppPermissionGrant &grant, QWidget *parent)
        : QWidget(parent), m_circle(&PermissionAuditor::grantCircleColor(grant.status))
    {
        setObjectName(QStringLiteral("grantCell"));
        const QString label = PermissionAuditor::permissionTypeLabel(grant.permissionType);
        // The detail from the audit is the more useful tooltip; without one, the label still helps
        // where the cell is too narrow for its text.
        setToolTip(grant.detail ? QString::fromStdString(*grant.detail) : label);
        auto *row = new QHBoxLayout(this);
        // The left margin of 10 leaves room for the circle that paintEvent draws: 6 px across and
        // 4 px of gap.
        row->setContentsMargins(10, 0, 0, 0);
        row->setSpacing(4);
        m_text = new QLabel(
            label + QStringLiteral(": ") + PermissionAuditor::statusWord(grant.status), this);
        m_text->setObjectName(QStringLiteral("grantText"));
        // Keeps QLabel from guessing whether the text is rich text.
        m_text->setTextFormat(Qt::PlainText);
        m_text->setFont(SR::SRTypography::caption());
        (new TokenColors(this))
            ->set(m_text, QPalette::WindowText, PermissionAuditor::grantTextColor(grant.status));
        row->addWidget(m_text, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The token is resolved at each paint, so a repaint after an appearance change picks up
        // the new colour.
        painter.setBrush(m_circle->resolve());
        // Centres the 6 px circle vertically: in a cell 20 px high it starts at 7 and ends at 13.
        painter.drawEllipse(QRectF(0, height() / 2.0 - 3, 6, 6));
    }

private:
    // Not owned. It points at the shared token returned by grantCircleColor, which has to outlive
    // the cell.
    const SR::DynamicColor *m_circle;
    QLabel *m_text = nullptr;
};

} // namespace

AdaptiveGrid::AdaptiveGrid(QWidget *parent) : QWidget(parent)
{
    // The policy doesn't carry the height-for-width flag; layouts learn of it through the
    // hasHeightForWidth override.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void AdaptiveGrid::addCell(QWidget *cell)
{
    // Makes the grid the owner of the cell. Changing a widget's parent hides it, so a cell that
    // comes from elsewhere needs showing again; the grant cells are created with the grid as
    // parent and are not affected.
    cell->setParent(this);
    m_cells.push_back(cell);
    // The new cell may open another row, so the surrounding layout has to ask for the height
    // again.
    updateGeometry();
    place();
}

// Must count rows exactly as place() does, or the last row would be cut off or leave a gap. Seven
// cells at a width of 480 make 2 columns and (7 + 1) / 2 = 4 rows, so four row heights and three
// gaps. The first cell's height stands for all of them.
int AdaptiveGrid::heightForWidth(int width) const
{
    if (m_cells.empty())
        return 0;
    const int columns = PermissionAuditor::adaptiveColumnCount(width);
    const int rows = static_cast<int>((m_cells.size() + columns - 1) / columns);
    const int rowHeight = m_cells.front()->sizeHint().height();
    return rows * rowHeight + (rows - 1) * gridSpacing;
}

QSize AdaptiveGrid::sizeHint() const
{
    // 480 px is room for two columns, so the height is that of the two-column arrangement.
    return {480, heightForWidth(480)};
}

QSize AdaptiveGrid::minimumSizeHint() const
{
    // 160 px is the narrowest full column, so the height is that of the cells stacked one under
    // another.
    return {160, heightForWidth(160)};
}

void AdaptiveGrid::resizeEvent(QResizeEvent *)
{
    place();
}

void AdaptiveGrid::place()
{
    if (m_cells.empty())
        return;
    const int columns = columnCount();
    // Shares out what the gaps leave: 500 px make 3 columns, and (500 - 8) / 3 = 164 px for each
    // cell. Pixels lost to integer division stay free at the right edge. Below 160 px the single
    // column takes the whole width.
    const int cellWidth = (width() - (columns - 1) * gridSpacing) / columns;
    const int rowHeight = m_cells.front()->sizeHint().height();
    // Fills row by row. With 3 columns, cell 4 lands in column 1 of row 1.
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        const int column = static_cast<int>(i) % columns;
        const int row = static_cast<int>(i) / columns;
        m_cells[i]->setGeometry(column * (cellWidth + gridSpacing), row * (rowHeight + gridSpacing),
                                cellWidth, rowHeight);
    }
}

PermissionAuditorView::PermissionAuditorView(AppEnvironment &environment,
                                             PlatformServices &platform, QWidget *parent)
    : QWidget(parent), m_environment(environment), m_platform(platform)
{
    setWindowTitle(QStringLiteral("Permission Auditor"));
    auto *colors = new TokenColors(this);
    colors->setBackground(this, SR::SRColor::background);

    m_header = new ScreenHeader(QStringLiteral("Permission Auditor"), this);
    m_header->setCaption(QStringLiteral(
        "Which installed apps have access to Accessibility, Screen Recording, Full Disk Access, "
        "Camera, Microphone, and other sensitive system permissions."));
    m_header->captionLabel()->setWordWrap(true);
    addSecuritySettingsButton(m_header, this, m_platform);
    m_exportButton = m_header->addButton(QStringLiteral("exportButton"), QStringLiteral("Export"),
                                         SR::SRColor::info);
    auto *exportMenu = new QMenu(m_exportButton);
    exportMenu->setObjectName(QStringLiteral("exportMenu"));
    const std::pair<const char *, SorrelCore::ReportFormat> formats[] = {
        {"As CSV", SorrelCore::ReportFormat::csv},
        {"As Markdown", SorrelCore::ReportFormat::markdown},
        {"As PDF", SorrelCore::ReportFormat::pdf}};
    // The init capture gives every action its own copy of the format, which it still needs after
    // the loop and the array are gone.
    for (const auto &[text, format] : formats)
        connect(exportMenu->addAction(QString::fromUtf8(text)), &QAction::triggered, this,
                [this, format = format] { exportAs(format); });
    m_exportButton->setMenu(exportMenu);
    m_auditButton =
        m_header->addButton(QStringLiteral("auditButton"), scanButtonText(false, false));
    connect(m_auditButton, &QPushButton::clicked, this,
            [this] { m_environment.runPermissionAudit(); });

    m_warning = new QWidget(this);
    m_warning->setObjectName(QStringLiteral("unreadableWarning"));
    colors->setBackground(m_warning, SR::SRColor::surface);
    auto *warningRow = new QHBoxLayout(m_warning);
    const int warningPad = static_cast<int>(SR::SRSpacing::sm);
    warningRow->setContentsMargins(warningPad, warningPad, warningPad, warningPad);
    warningRow->setSpacing(8);
    auto *warningSymbol = new SymbolView(16, m_warning);
    warningSymbol->setFixedSize(16, 16);
    warningSymbol->setSymbol("exclamationmark.triangle.fill", SR::SRColor::warning);
    QLabel *warningText = colors->label(
        m_warning, "warningText",
        QStringLiteral("Couldn't read permission data — Full Disk Access may not be granted to "
                       "this exact build. Open System Settings > Privacy & Security > Full Disk "
                       "Access and confirm Quillmere® Sorrel is enabled there."),
        SR::SRTypography::caption(), SR::SRColor::textSecondary);
    warningText->setWordWrap(true);
    warningRow->addWidget(warningSymbol, 0, Qt::AlignVCenter);
    warningRow->addWidget(warningText, 1);
    auto *warningBlock = new QWidget(this);
    auto *warningColumn = new QVBoxLayout(warningBlock);
    warningColumn->setContentsMargins(0, 0, 0, 0);
    warningColumn->setSpacing(0);
    warningColumn->addWidget(m_warning);
    warningColumn->addWidget(makeDivider(warningBlock));
    // From here on the member means the block that also holds the divider, so hiding the warning
    // takes its line away too. The coloured panel stays inside as a child and keeps the object
    // name.
    m_warning = warningBlock;

    m_list = new RowList(QStringLiteral("profileList"), static_cast<int>(SR::SRSpacing::sm), this);

    m_stack = new ResultsStack(m_list, this);

    layOutScreen(this, {m_header, m_warning}, m_stack);

    // Rebuilding the rows replaces widgets, while a refresh just updates texts and states, so the
    // two are handed over as separate callbacks.
    m_environment.permissionAudit().follow(
        this, [this] { rebuildRows(); }, [this] { refresh(); });
    // The export button's text and enabled state depend on report generation, which runs apart
    // from the audit and therefore needs its own connection.
    connect(&m_environment.reportGeneration(), &LongOperationSignals::changed, this,
            &PermissionAuditorView::refresh);
    // The environment may already hold a report from before this view existed, so the first fill
    // doesn't wait for a signal.
    rebuildRows();
    refresh();
}

PermissionAuditorView::~PermissionAuditorView() = default;

QMessageBox *PermissionAuditorView::exportFailureAlert() const
{
    // The QPointer turns null when the alert is deleted, so this returns null once it is gone.
    return m_exportAlert;
}

void PermissionAuditorView::exportAs(SorrelCore::ReportFormat format)
{
    // The callback may run after the view has been destroyed; the QPointer is null by then, where
    // a captured this would dangle.
    QPointer<PermissionAuditorView> self(this);
    m_environment.generateReport(SorrelCore::ReportKind::permissionAudit, format,
                                 [self](std::optional<SorrelPersistence::ReportRecord> record) {
                                     // A record means success and needs no message. An alert that
                                     // is still open is kept, so repeated failures don't pile up
                                     // dialogs.
                                     if (!self || record || self->m_exportAlert)
                                         return;
                                     self->m_exportAlert = openFailureAlert(
                                         self, QStringLiteral("Couldn't export report"),
                                         PermissionAuditor::exportFailureMessage(
                                             self->m_environment.lastReportFailureReason()));
                                 });
}

bool PermissionAuditorView::showsUnreadableWarning() const
{
    // Asks for the hidden flag and not isVisible(), which would also be false while the screen
    // itself isn't shown.
    return !m_warning->isHidden();
}

void PermissionAuditorView::rebuildRows()
{
    // Clearing comes before the check for a report, so that a missing report leaves an empty list
    // and not the old rows.
    m_list->clearRows();
    const auto &report = m_environment.permissionAuditReport();
    if (!report)
        return;
    for (const SorrelCore::AppPermissionProfile &profile : report->profiles) {
        const ListRow parts = m_list->newRow(QStringLiteral("profileRow"));
        QWidget *row = parts.widget;
        TokenColors *colors = parts.colors;
        QVBoxLayout *rowColumn = parts.texts;
        QHBoxLayout *titleRow = parts.addTitleLine();
        titleRow->addWidget(colors->label(row, "appName",
                                          QString::fromStdString(profile.displayName),
                                          SR::SRTypography::headline(), SR::SRColor::textPrimary));
        titleRow->addWidget(colors->label(
            row, "riskBadge", PermissionAuditor::riskBadge(profile.riskTier()),
            SR::SRTypography::caption(), PermissionAuditor::riskColor(profile.riskTier())));
        // This badge follows its own flag and not the missing developer name below, so one can
        // appear without the other.
        if (profile.hasUnknownDeveloperWarning)
            titleRow->addWidget(colors->label(row, "unknownDeveloperBadge",
                                              QStringLiteral("UNKNOWN DEVELOPER"),
                                              SR::SRTypography::caption(), SR::SRColor::danger));
        // The stretch keeps name and badges together at the left.
        titleRow->addStretch(1);
        rowColumn->addWidget(colors->label(row, "developer",
                                           profile.developerName
                                               ? QString::fromStdString(*profile.developerName)
                                               : QStringLiteral("Unknown developer"),
                                           SR::SRTypography::caption(), SR::SRColor::textTertiary));
        auto *grid = new AdaptiveGrid(row);
        grid->setObjectName(QStringLiteral("grantGrid"));
        for (const SorrelCore::AppPermissionGrant &grant : profile.grants)
            grid->addCell(new GrantCell(grant, grid));
        rowColumn->addWidget(grid);
        // Gives the row one spoken name with its risk, such as "Name, HIGH RISK", since the badge
        // is otherwise a separate label.
        row->setAccessibleName(QString::fromStdString(profile.displayName) + QStringLiteral(", ") +
                               PermissionAuditor::riskBadge(profile.riskTier()));
        m_list->addRow(row);
    }
}

void PermissionAuditorView::refresh()
{
    const auto &report = m_environment.permissionAuditReport();
    const bool isRunning = m_environment.isRunningPermissionAudit();
    // Zero stands both for no report and for a report without profiles; the calls that must tell
    // these apart also receive report.has_value().
    const auto count = report ? static_cast<std::int64_t>(report->profiles.size()) : 0;
    m_header->setCountLine(PermissionAuditor::countLine(count));
    m_auditButton->setText(PermissionAuditor::auditButtonText(isRunning, report.has_value()));
    const bool isGenerating = m_environment.isGeneratingReport();
    // Without profiles there is nothing to export, so the button is hidden. While a report is
    // being generated it stays visible but disabled.
    m_exportButton->setVisible(count > 0);
    m_exportButton->setText(isGenerating ? QStringLiteral("Exporting…") : QStringLiteral("Export"));
    m_exportButton->setEnabled(!isGenerating);
    m_auditButton->setEnabled(!isRunning);
    // Before the first audit nothing has been read, so the absence of a report must not count as
    // unreadable.
    m_warning->setVisible(
        report && PermissionAuditor::showsUnreadableWarning(report->couldReadUserTCCDatabase,
                                                            report->couldReadSystemTCCDatabase));

    m_content = PermissionAuditor::content(report.has_value(), count > 0, isRunning);
    // The warning is set independently of this switch, so it can stand above the empty text as
    // well as above the list.
    switch (m_content) {
    case PermissionAuditorContent::busy:
        // The look is built from the progress at this moment, so the display advances as refresh
        // is called again.
        m_stack->showBusy(operationBusyLook(m_environment.permissionAuditProgress(),
                                            m_environment.permissionAuditStartedAt(),
                                            QStringLiteral("Auditing…")));
        break;
    case PermissionAuditorContent::notAudited:
        m_stack->showEmpty({.symbol = "checkmark.shield",
                            .tint = &SR::SRColor::info,
                            .text = QStringLiteral("Not audited yet")});
        break;
    case PermissionAuditorContent::noProfiles:
        m_stack->showEmpty({.symbol = "checkmark.shield",
                            .tint = &SR::SRColor::success,
                            .text = QStringLiteral("No apps with tracked permissions found")});
        break;
    case PermissionAuditorContent::profiles:
        m_stack->showResults();
        break;
    }
}

} // namespace SorrelApp
