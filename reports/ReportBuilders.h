#pragma once

#include "core/DisplayText.h"
#include "core/MalwareFinding.h"
#include "core/PermissionAuditReport.h"
#include "core/ScanRun.h"
#include "core/SecurityFinding.h"
#include "reports/ReportFormatting.h"
#include "reports/ReportTable.h"

#include <optional>
#include <string>
#include <vector>

namespace SorrelReports {

// A report before rendering: its title and its tables.
struct ReportContent
{
    std::string title;
    std::vector<ReportTable> tables;
    friend bool operator==(const ReportContent &, const ReportContent &) = default;
};

// The three table layouts that the reports share. Rows keep the caller's order. Dates are
// written by `dateText` (reportDateText unless the caller gives one). The scan table lists each
// file once: an item whose path lies inside another item's, or that an earlier item already
// listed, gets no row (SorrelCore::countedItemPositions), and its summary line sums the rows.
ReportTable scanItemsTable(const SorrelCore::ScanRun &run,
                           const SorrelCore::DateFormatter &dateText = reportDateText);
ReportTable securityFindingsTable(const std::vector<SorrelCore::SecurityFinding> &findings,
                                  std::string title);
ReportTable malwareFindingsTable(const std::vector<SorrelCore::MalwareFinding> &findings,
                                 std::string title);

// "Scan Summary — " followed by the date text of the run's start.
std::string scanSummaryTitle(const SorrelCore::ScanRun &run,
                             const SorrelCore::DateFormatter &dateText = reportDateText);

ReportContent scanSummaryContent(const SorrelCore::ScanRun &run,
                                 const SorrelCore::DateFormatter &dateText = reportDateText);
ReportContent securityReportContent(const std::vector<SorrelCore::SecurityFinding> &findings);
ReportContent malwareReportContent(const std::vector<SorrelCore::MalwareFinding> &findings);
ReportContent permissionAuditContent(const SorrelCore::PermissionAuditReport &report,
                                     const SorrelCore::DateFormatter &dateText = reportDateText);
ReportContent
scheduledMaintenanceContent(const std::optional<SorrelCore::ScanRun> &run,
                            const std::vector<SorrelCore::SecurityFinding> &security,
                            const std::vector<SorrelCore::MalwareFinding> &malware,
                            const SorrelCore::DateFormatter &dateText = reportDateText);

} // namespace SorrelReports
