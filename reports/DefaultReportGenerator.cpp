#include "reports/DefaultReportGenerator.h"

#include "reports/PdfRenderer.h"
#include "reports/TextRenderers.h"

namespace SorrelReports {

using SorrelCore::ReportFormat;

std::string renderReport(const ReportContent &content, ReportFormat format)
{
    switch (format) {
    case ReportFormat::pdf:
        return renderPDF(content.title, content.tables);
    case ReportFormat::html:
        return renderHTML(content.title, content.tables);
    case ReportFormat::markdown:
        return renderMarkdown(content.title, content.tables);
    case ReportFormat::csv:
        return renderCSV(content.tables);
    case ReportFormat::json:
        return renderJSON(content.title, content.tables);
    }
    return {};
}

DefaultReportGenerator::DefaultReportGenerator(SorrelCore::DateFormatter dateText)
    : m_dateText(std::move(dateText))
{}

std::string DefaultReportGenerator::scanSummary(const SorrelCore::ScanRun &run,
                                                ReportFormat format) const
{
    return renderReport(scanSummaryContent(run, m_dateText), format);
}

std::string
DefaultReportGenerator::securityReport(const std::vector<SorrelCore::SecurityFinding> &findings,
                                       ReportFormat format) const
{
    return renderReport(securityReportContent(findings), format);
}

std::string
DefaultReportGenerator::malwareReport(const std::vector<SorrelCore::MalwareFinding> &findings,
                                      ReportFormat format) const
{
    return renderReport(malwareReportContent(findings), format);
}

std::string DefaultReportGenerator::permissionAudit(const SorrelCore::PermissionAuditReport &report,
                                                    ReportFormat format) const
{
    return renderReport(permissionAuditContent(report, m_dateText), format);
}

std::string DefaultReportGenerator::scheduledMaintenance(
    const std::optional<SorrelCore::ScanRun> &run,
    const std::vector<SorrelCore::SecurityFinding> &security,
    const std::vector<SorrelCore::MalwareFinding> &malware, ReportFormat format) const
{
    return renderReport(scheduledMaintenanceContent(run, security, malware, m_dateText), format);
}

} // namespace SorrelReports
