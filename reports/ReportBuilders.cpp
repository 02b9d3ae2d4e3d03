#include "reports/ReportBuilders.h"

#include "reports/ReportFormatting.h"

#include "core/ByteTotal.h"
#include "core/DisplayText.h"
#include "core/DistinctItems.h"

namespace SorrelReports {

std::string scanSummaryTitle(const SorrelCore::ScanRun &run,
                             const SorrelCore::DateFormatter &dateText)
{
    return "Scan Summary \u2014 " + dateText(run.startedAt);
}

ReportTable scanItemsTable(const SorrelCore::ScanRun &run,
                           const SorrelCore::DateFormatter &dateText)
{
    ReportTable table{.title = scanSummaryTitle(run, dateText),
                      .columns = {"Item", "Category", "Risk", "Size", "Reason", "Path"},
                      .rows = {},
                      .summaryLine = {}};
    // The categories overlap (a cache folder's entry is also a developer cache, a download also
    // a large file): an item already inside a listed one, or listed before under its path, gets
    // no row, so that every file is listed once and the rows add up to the total below.
    const std::vector<std::size_t> counted = SorrelCore::countedItemPositions(run.items);
    table.rows.reserve(counted.size());
    std::int64_t total = 0;
    for (const std::size_t position : counted) {
        const SorrelCore::ScanItem &item = run.items[position];
        table.rows.push_back(
            {item.displayName, item.categoryID, std::string(SorrelCore::toText(item.riskLevel)),
             SorrelCore::byteCountText(item.sizeBytes), item.reason, reportPathText(item.path)});
        total = SorrelCore::addBytes(total, item.sizeBytes);
    }
    table.summaryLine = "Total reclaimable: " + SorrelCore::byteCountText(total) + " across " +
                        countedNoun(static_cast<std::int64_t>(counted.size()), "item");
    return table;
}

ReportTable securityFindingsTable(const std::vector<SorrelCore::SecurityFinding> &findings,
                                  std::string title)
{
    ReportTable table{.title = std::move(title),
                      .columns = {"Area", "Severity", "Title", "Evidence", "Recommended Fix"},
                      .rows = {},
                      .summaryLine =
                          countedNoun(static_cast<std::int64_t>(findings.size()), "finding")};
    for (const auto &finding : findings) {
        table.rows.push_back({std::string(SorrelCore::toText(finding.area)),
                              std::string(SorrelCore::toText(finding.severity)), finding.title,
                              finding.evidence, finding.recommendedFix});
    }
    return table;
}

ReportTable malwareFindingsTable(const std::vector<SorrelCore::MalwareFinding> &findings,
                                 std::string title)
{
    ReportTable table{.title = std::move(title),
                      .columns = {"Classification", "Title", "Location", "Evidence"},
                      .rows = {},
                      .summaryLine =
                          countedNoun(static_cast<std::int64_t>(findings.size()), "finding")};
    for (const auto &finding : findings) {
        const bool suspicious =
            finding.classification == SorrelCore::MalwareClassification::suspicious;
        table.rows.push_back({suspicious ? "suspicious" : "knownMalware", finding.title,
                              reportPathText(finding.location), finding.evidence});
    }
    return table;
}

ReportContent scanSummaryContent(const SorrelCore::ScanRun &run,
                                 const SorrelCore::DateFormatter &dateText)
{
    ReportTable table = scanItemsTable(run, dateText);
    std::string title = table.title;
    return {std::move(title), {std::move(table)}};
}

ReportContent securityReportContent(const std::vector<SorrelCore::SecurityFinding> &findings)
{
    return {"Security Report", {securityFindingsTable(findings, "Security Report")}};
}

ReportContent malwareReportContent(const std::vector<SorrelCore::MalwareFinding> &findings)
{
    return {"Malware Scan Report", {malwareFindingsTable(findings, "Malware Scan Report")}};
}

ReportContent permissionAuditContent(const SorrelCore::PermissionAuditReport &report,
                                     const SorrelCore::DateFormatter &dateText)
{
    ReportTable table{.title = "App Permission Audit",
                      .columns = {"App", "Bundle ID", "Developer", "Risk Score", "Permission",
                                  "Status", "Detail"},
                      .rows = {},
                      .summaryLine = {}};
    for (const auto &profile : report.profiles) {
        for (const auto &grant : profile.grants) {
            table.rows.push_back(
                {profile.displayName, profile.bundleID, profile.developerName.value_or("Unknown"),
                 std::to_string(profile.riskScore),
                 std::string(SorrelCore::toText(grant.permissionType)),
                 std::string(SorrelCore::toText(grant.status)), grant.detail.value_or("")});
        }
    }
    table.summaryLine = countedNoun(static_cast<std::int64_t>(report.profiles.size()), "app") +
                        " with at least one tracked permission \u2014 generated " +
                        dateText(report.generatedAt);
    return {"App Permission Audit", {std::move(table)}};
}

ReportContent scheduledMaintenanceContent(const std::optional<SorrelCore::ScanRun> &run,
                                          const std::vector<SorrelCore::SecurityFinding> &security,
                                          const std::vector<SorrelCore::MalwareFinding> &malware,
                                          const SorrelCore::DateFormatter &dateText)
{
    ReportContent content{"Scheduled Maintenance Report", {}};
    if (run)
        content.tables.push_back(scanItemsTable(*run, dateText));
    if (!security.empty())
        content.tables.push_back(securityFindingsTable(security, "Security Findings"));
    if (!malware.empty())
        content.tables.push_back(malwareFindingsTable(malware, "Malware Scan Findings"));
    return content;
}

} // namespace SorrelReports
