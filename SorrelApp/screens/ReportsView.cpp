/*
 * Lets the user pick a report kind and format, asks AppEnvironment to generate the report, and
 * lists the stored records with a button that reveals a record's file. The constructor builds the
 * controls once and wires two signals: a change of the records rebuilds the rows and refreshes, a
 * change of the running generation only refreshes. refresh() sets the generate button and chooses
 * between list and empty block. A generation that yields no record goes from generate() to
 * syncDialogs(), which keeps at most one failure alert open.
 */
#include "SorrelApp/screens/ReportsView.h"

#include "SorrelApp/screens/kit/LabelledPicker.h"
#include "SorrelApp/screens/kit/LinkFailure.h"
#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ResultsStack.h"
#include "SorrelApp/screens/kit/RowList.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "design-system/SRColor.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;
using SorrelCore::ReportFormat;
using SorrelCore::ReportKind;

namespace Reports {

// The order here is the order in the picker, and the first entry is selected at the start, since
// QComboBox selects the first item added to an empty box. The table is built on the first call and
// shared by later ones, so the returned reference stays valid between calls.
const std::vector<std::pair<QString, ReportKind>> &kindOptions()
{
    static const std::vector<std::pair<QString, ReportKind>> options = {
        {QStringLiteral("Storage"), ReportKind::storage},
        {QStringLiteral("Security"), ReportKind::security},
        {QStringLiteral("Malware Scan"), ReportKind::malwareScan},
        {QStringLiteral("Permission Audit"), ReportKind::permissionAudit},
        {QStringLiteral("Maintenance Rollup"), ReportKind::scheduledMaintenance}};
    return options;
}

const std::vector<std::pair<QString, ReportFormat>> &formatOptions()
{
    static const std::vector<std::pair<QString, ReportFormat>> options = {
        {QStringLiteral("Markdown"), ReportFormat::markdown},
        {QStringLiteral("HTML"), ReportFormat::html},
        {QStringLiteral("CSV"), ReportFormat::csv},
        {QStringLiteral("JSON"), ReportFormat::json},
        {QStringLiteral("PDF"), ReportFormat::pdf}};
    return options;
}

QString generateButtonText(bool isGenerating)
{
    return isGenerating ? QStringLiteral("Generating…") : QStringLiteral("Generate");
}

QString kindText(ReportKind kind)
{
    // The length is passed along with the pointer because a string_view need not end in a null
    // character.
    const std::string_view text = toText(kind);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString formatBadge(ReportFormat format)
{
    const std::string_view text = toText(format);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())).toUpper();
}

// Only presence counts: a path that is set but empty also gets the button. rebuildRows() relies on
// this test before it dereferences the path.
bool offersReveal(const std::optional<std::string> &filePath)
{
    return filePath.has_value();
}

} // namespace Reports

ReportsView::ReportsView(AppEnvironment &environment, PlatformServices &platform, QWidget *parent)
    : QWidget(parent), m_environment(environment), m_platform(platform)
{
    setWindowTitle(QStringLiteral("Reports"));
    auto *colors = new TokenColors(this);
    colors->setBackground(this, SR::SRColor::background);

    m_header = new ScreenHeader(QStringLiteral("Reports"), this);
    // The caption and the pickers sit under the title, above the header's divider.
    auto *controls = new QWidget(m_header);
    auto *controlsColumn = new QVBoxLayout(controls);
    controlsColumn->setContentsMargins(0, 0, 0, 0);
    controlsColumn->setSpacing(static_cast<int>(SR::SRSpacing::sm));
    auto *caption = new QLabel(
        QStringLiteral(
            "Storage, cleanup, and duplicate reports use the latest scan; Security, Malware "
            "Scan, and Permission Audit reports use their most recent findings; Maintenance "
            "Rollup combines whichever of those are available into one document."),
        controls);
    caption->setObjectName(QStringLiteral("caption"));
    caption->setTextFormat(Qt::PlainText);
    caption->setWordWrap(true);
    caption->setFont(SR::SRTypography::body());
    colors->set(caption, QPalette::WindowText, SR::SRColor::textSecondary);
    controlsColumn->addWidget(caption);
    auto *controlsLayout = new QHBoxLayout;
    controlsColumn->addLayout(controlsLayout);
    m_kindPicker = new QComboBox(controls);
    m_kindPicker->setObjectName(QStringLiteral("kindPicker"));
    m_kindPicker->setFixedWidth(180);
    // The enum value travels as an int in the item's data and selectedKind() casts it back, so the
    // choice depends neither on the label nor on the position in the box. The format picker works
    // the same way.
    for (const auto &[label, kind] : Reports::kindOptions())
        m_kindPicker->addItem(label, static_cast<int>(kind));
    m_formatPicker = new QComboBox(controls);
    m_formatPicker->setObjectName(QStringLiteral("formatPicker"));
    m_formatPicker->setFixedWidth(140);
    for (const auto &[label, format] : Reports::formatOptions())
        m_formatPicker->addItem(label, static_cast<int>(format));
    m_generateButton = new QPushButton(Reports::generateButtonText(false), controls);
    m_generateButton->setObjectName(QStringLiteral("generateButton"));
    m_generateButton->setProperty("tint", QStringLiteral("accent"));
    colors->set(m_generateButton, QPalette::ButtonText, SR::SRColor::accent);
    connect(m_generateButton, &QPushButton::clicked, this, &ReportsView::generate);
    controlsLayout->addWidget(labelledPicker(QStringLiteral("Kind"), m_kindPicker, controls));
    controlsLayout->addWidget(labelledPicker(QStringLiteral("Format"), m_formatPicker, controls));
    controlsLayout->addStretch(1);
    controlsLayout->addWidget(m_generateButton);
    m_header->addUnderTitle(controls);

    m_list = new RowList(QStringLiteral("reportList"), static_cast<int>(SR::SRSpacing::xs), this);
    m_stack = new ResultsStack(m_list, this);
    // The empty block gets its content once, here; refresh() later only switches to it.
    m_stack->emptyBlock()->showEmpty("doc.text.magnifyingglass", SR::SRColor::info,
                                     QStringLiteral("No reports generated yet"));

    layOutScreen(this, {m_header}, m_stack);

    connect(&m_environment, &AppEnvironment::reportsChanged, this, [this] {
        rebuildRows();
        refresh();
    });
    // Leads to refresh() alone, so the rows keep their widgets while a generation's state changes;
    // only reportsChanged rebuilds them.
    connect(&m_environment.reportGeneration(), &LongOperationSignals::changed, this,
            &ReportsView::refresh);
    // Shows the records the environment already holds. The reload queued below runs from the event
    // loop, and not at all if the view is destroyed first.
    rebuildRows();
    refresh();
    QTimer::singleShot(0, this, [this] { m_environment.reloadReports(); });
}

ReportsView::~ReportsView() = default;

// Relies on the constructor having filled the picker: without a current item, toInt() on the
// invalid data would yield 0, whichever kind that is.
ReportKind ReportsView::selectedKind() const
{
    return static_cast<ReportKind>(m_kindPicker->currentData().toInt());
}

ReportFormat ReportsView::selectedFormat() const
{
    return static_cast<ReportFormat>(m_formatPicker->currentData().toInt());
}

// Kind and format are read at the click, so later changes in the pickers do not affect the running
// request. The callback gets no error text, only a record or none, which is why the alert's
// message is fixed.
void ReportsView::generate()
{
    // The result arrives on the GUI thread; a screen closed meanwhile is not touched.
    QPointer<ReportsView> self(this);
    m_environment.generateReport(selectedKind(), selectedFormat(), [self](auto record) {
        if (!self)
            return;
        // Assigned on success too, so a new record clears an earlier failure.
        self->m_generationFailed = !record.has_value();
        self->syncDialogs();
    });
}

// m_generationFailed holds the latest result, m_alertShown whether an alert is open. A second
// failure during an open alert returns here without opening another. The alert's callback resets
// both, so the next failure opens a new one.
void ReportsView::syncDialogs()
{
    if (!m_generationFailed || m_alertShown)
        return;
    m_alertShown = true;
    openFailureAlert(this, QString::fromUtf8(Reports::failureTitle),
                     QString::fromUtf8(Reports::failureMessage), [this] {
                         m_alertShown = false;
                         m_generationFailed = false;
                     });
}

// Builds the rows anew from the environment's records and in their order, so no existing row has
// to be matched with a changed record.
void ReportsView::rebuildRows()
{
    m_list->clearRows();
    for (const SorrelPersistence::ReportRecord &record : m_environment.reports()) {
        const ListRow parts = m_list->newRow(QStringLiteral("reportRow"), true);
        QWidget *row = parts.widget;
        TokenColors *colors = parts.colors;
        QHBoxLayout *firstLine = parts.addTitleLine();
        auto *kind = new QLabel(Reports::kindText(record.kind), row);
        kind->setObjectName(QStringLiteral("kind"));
        kind->setTextFormat(Qt::PlainText);
        kind->setFont(SR::SRTypography::headline());
        colors->set(kind, QPalette::WindowText, SR::SRColor::textPrimary);
        auto *format = new QLabel(Reports::formatBadge(record.format), row);
        format->setObjectName(QStringLiteral("format"));
        format->setTextFormat(Qt::PlainText);
        format->setFont(SR::SRTypography::caption());
        colors->set(format, QPalette::WindowText, SR::SRColor::info);
        firstLine->addWidget(kind);
        firstLine->addWidget(format);
        firstLine->addStretch(1);
        auto *date = new QLabel(dateTimeText(record.generatedAt), row);
        date->setObjectName(QStringLiteral("generatedAt"));
        date->setTextFormat(Qt::PlainText);
        date->setFont(SR::SRTypography::caption());
        colors->set(date, QPalette::WindowText, SR::SRColor::textSecondary);
        parts.texts->addWidget(date);
        // Joins the three visible texts so that assistive tools get the row as one name, for
        // instance "scheduledMaintenance, MARKDOWN, " followed by the date.
        row->setAccessibleName(kind->text() + QStringLiteral(", ") + format->text() +
                               QStringLiteral(", ") + date->text());
        if (Reports::offersReveal(record.filePath)) {
            auto *reveal = new QPushButton(QStringLiteral("Reveal"), row);
            reveal->setObjectName(QStringLiteral("revealButton"));
            reveal->setProperty("tint", QStringLiteral("info"));
            colors->set(reveal, QPalette::ButtonText, SR::SRColor::info);
            // The stored path's bytes as they are: no text conversion that could alter them.
            const std::filesystem::path path(*record.filePath);
            // The path is captured by value because the loop's record belongs to the environment's
            // list, which may have changed by the time of the click.
            connect(reveal, &QPushButton::clicked, this,
                    [this, path] { revealOrExplain(this, m_platform, path); });
            parts.controls->addWidget(reveal, 0, Qt::AlignTop);
        }
        m_list->addRow(row);
    }
}

// The flag comes from the environment and not from this view, so a generation started elsewhere
// disables the button too. While it is set, a click cannot start another request from here.
void ReportsView::refresh()
{
    const bool isGenerating = m_environment.isGeneratingReport();
    m_generateButton->setText(Reports::generateButtonText(isGenerating));
    m_generateButton->setEnabled(!isGenerating);
    // This looks at the environment's records, not at the rows, so after a change of the records
    // rebuildRows() has to run as well, or the list would show outdated rows.
    if (m_environment.reports().empty())
        m_stack->showEmptyBlock();
    else
        m_stack->showResults();
}

} // namespace SorrelApp
