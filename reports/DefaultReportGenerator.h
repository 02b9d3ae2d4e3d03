#pragma once

#include "core/ReportGenerator.h"
#include "reports/ReportBuilders.h"

namespace SorrelReports {

// Renders a report's content in the requested format: PDF, HTML, Markdown and JSON get the
// title and the tables, CSV the tables alone.
std::string renderReport(const ReportContent &content, SorrelCore::ReportFormat format);

// The application's report generator. Holds only how it writes dates; every operation may run
// on any thread (the PDF renderer needs a QGuiApplication to exist) and never throws.
class DefaultReportGenerator final : public SorrelCore::ReportGenerator
{
public:
    // Dates are written by `dateText`: the numeric date and short time of the user's locale is
    // what the application gives; reportDateText (the C library's) by default.
    explicit DefaultReportGenerator(SorrelCore::DateFormatter dateText = reportDateText);

    std::string scanSummary(const SorrelCore::ScanRun &run,
                            SorrelCore::ReportFormat format) const override;
    std::string securityReport(const std::vector<SorrelCore::SecurityFinding> &findings,
                               SorrelCore::ReportFormat format) const override;
    std::string malwareReport(const std::vector<SorrelCore::MalwareFinding> &findings,
                              SorrelCore::ReportFormat format) const override;
    std::string permissionAudit(const SorrelCore::PermissionAuditReport &report,
                                SorrelCore::ReportFormat format) const override;
    std::string scheduledMaintenance(const std::optional<SorrelCore::ScanRun> &run,
                                     const std::vector<SorrelCore::SecurityFinding> &security,
                                     const std::vector<SorrelCore::MalwareFinding> &malware,
                                     SorrelCore::ReportFormat format) const override;

private:
    SorrelCore::DateFormatter m_dateText;
};

} // namespace SorrelReports
