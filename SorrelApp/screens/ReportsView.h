#pragma once

#include "core/ReportFormat.h"
#include "core/ReportKind.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

class QComboBox;
class QPushButton;

namespace SorrelApp {

class AppEnvironment;
class PlatformServices;
class ResultsStack;
class RowList;
class ScreenHeader;

// The derived values of the reports screen. Pure functions, any thread.
namespace Reports {

// The "Kind" picker's entries in order: "Storage", "Security", "Malware Scan", "Permission
// Audit", "Maintenance Rollup".
const std::vector<std::pair<QString, SorrelCore::ReportKind>> &kindOptions();
// The "Format" picker's entries in order: "Markdown", "HTML", "CSV", "JSON", "PDF".
const std::vector<std::pair<QString, SorrelCore::ReportFormat>> &formatOptions();
// "Generating…" while any generation runs, else "Generate".
QString generateButtonText(bool isGenerating);
// A row's kind: the kind's text value verbatim ("scheduledMaintenance").
QString kindText(SorrelCore::ReportKind kind);
// A row's format badge: the format's text value in upper case ("MARKDOWN").
QString formatBadge(SorrelCore::ReportFormat format);
// Whether a row gets a "Reveal" button: only when the record has a file path.
bool offersReveal(const std::optional<std::string> &filePath);

inline constexpr const char *failureTitle = "Couldn't generate that report";
inline constexpr const char *failureMessage =
    "No data available for this report kind yet — run the relevant scan or audit first (e.g. "
    "Smart Scan for Storage, Security Dashboard for Security).";

} // namespace Reports

// Generates reports of the state's latest results in a chosen kind and format, lists the 50
// newest report records, and reveals a report's file in the file manager (never opens it).
// Reloads the records once after construction. GUI thread.
class ReportsView final : public QWidget
{
    Q_OBJECT

public:
    ReportsView(AppEnvironment &environment, PlatformServices &platform, QWidget *parent = nullptr);
    ~ReportsView() override;

    SorrelCore::ReportKind selectedKind() const;
    SorrelCore::ReportFormat selectedFormat() const;
    bool generationFailed() const { return m_generationFailed; }

private:
    void refresh();
    void rebuildRows();
    void generate();
    void syncDialogs();

    AppEnvironment &m_environment;
    PlatformServices &m_platform;
    bool m_generationFailed = false;
    bool m_alertShown = false;

    ScreenHeader *m_header = nullptr;
    QComboBox *m_kindPicker = nullptr;
    QComboBox *m_formatPicker = nullptr;
    QPushButton *m_generateButton = nullptr;
    ResultsStack *m_stack = nullptr;
    RowList *m_list = nullptr;
};

} // namespace SorrelApp
