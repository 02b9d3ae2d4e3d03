#include "reports/ReportBuilders.h"

#include "reports/DefaultReportGenerator.h"
#include "reports/ReportFormatting.h"

#include <gtest/gtest.h>

namespace SorrelReports {
namespace {

using namespace SorrelCore;

ScanItem item(std::string name, std::int64_t size, CleanupRiskLevel risk, std::string path)
{
    return ScanItem{.id = Uuid::generate(),
                    .path = path,
                    .displayName = std::move(name),
                    .sizeBytes = size,
                    .categoryID = "system-junk",
                    .riskLevel = risk,
                    .reason = "Cache — old",
                    .discoveredAt = now(),
                    .relatedBundleID = std::nullopt,
                    .lastModifiedAt = std::nullopt,
                    .lastOpenedAt = std::nullopt};
}

ScanRun run(std::vector<ScanItem> items)
{
    return ScanRun{.id = Uuid::generate(),
                   .startedAt = now(),
                   .finishedAt = now(),
                   .status = ScanRunStatus::completed,
                   .categoryIDs = {"system-junk"},
                   .items = std::move(items)};
}

SecurityFinding securityFinding(SecurityCheckArea area)
{
    return SecurityFinding{.id = Uuid::generate(),
                           .area = area,
                           .title = "Title",
                           .severity = SecuritySeverity::high,
                           .explanation = "not shown",
                           .evidence = "Evidence",
                           .recommendedFix = "Fix",
                           .canAutoFix = false,
                           .discoveredAt = now()};
}

MalwareFinding malwareFinding(MalwareClassification classification)
{
    return MalwareFinding{.id = Uuid::generate(),
                          .classification = classification,
                          .title = "Odd agent",
                          .location = "/home/u/Library/LaunchAgents/x y",
                          .evidence = "hidden",
                          .recommendedAction = "not shown",
                          .discoveredAt = now()};
}

TEST(ReportBuilders, ScanSummaryHasOneRowPerItemInRunOrder)
{
    const ScanRun scan = run({item("b.cache", 1500, CleanupRiskLevel::neverAutoDelete, "/h/b"),
                              item("a.log", 10, CleanupRiskLevel::safe, "/h/é a")});
    const ReportContent content = scanSummaryContent(scan);
    EXPECT_EQ(content.title, "Scan Summary \u2014 " + reportDateText(scan.startedAt));
    ASSERT_EQ(content.tables.size(), 1u);
    const ReportTable &table = content.tables[0];
    EXPECT_EQ(table.title, content.title);
    EXPECT_EQ(table.columns,
              (std::vector<std::string>{"Item", "Category", "Risk", "Size", "Reason", "Path"}));
    EXPECT_EQ(table.rows,
              (std::vector<std::vector<std::string>>{
                  {"b.cache", "system-junk", "neverAutoDelete", "2 KB", "Cache — old", "/h/b"},
                  {"a.log", "system-junk", "safe", "10 bytes", "Cache — old", "/h/é a"}}));
    EXPECT_EQ(table.summaryLine, "Total reclaimable: 2 KB across 2 items");
}

// The same disk image was listed twice (Downloads and Large & Old Files) and counted twice in
// the total.
TEST(ReportBuilders, ScanSummaryListsEachFileOnceAndItsTotalAddsUpTheRows)
{
    ScanRun scan = run(
        {item("Homebrew", 1'000'000, CleanupRiskLevel::safe, "/h/Library/Caches/Homebrew"),
         item("disk.iso", 2'000'000, CleanupRiskLevel::review, "/h/Downloads/disk.iso"),
         item("Project", 5'000'000, CleanupRiskLevel::review, "/h/Downloads/Project"),
         item("disk.iso", 2'000'000, CleanupRiskLevel::review, "/h/Downloads/disk.iso"),
         item("old.mov", 1'000'000, CleanupRiskLevel::review, "/h/Downloads/Project/old.mov"),
         item("Homebrew Cache", 1'000'000, CleanupRiskLevel::safe, "/h/Library/Caches/Homebrew"),
         item("Project.mov", 3'000'000, CleanupRiskLevel::review, "/h/Downloads/Project.mov")});
    scan.items[0].categoryID = "system-junk";
    scan.items[1].categoryID = "downloads";
    scan.items[2].categoryID = "downloads";
    scan.items[3].categoryID = "large-old-files";
    scan.items[4].categoryID = "large-old-files";
    scan.items[5].categoryID = "developer-junk";
    scan.items[6].categoryID = "large-old-files";
    const ReportTable table = scanItemsTable(scan);
    std::vector<std::string> listed;
    for (const auto &row : table.rows)
        listed.push_back(row[1] + " " + row[5]);
    EXPECT_EQ(listed, (std::vector<std::string>{"system-junk /h/Library/Caches/Homebrew",
                                                "downloads /h/Downloads/disk.iso",
                                                "downloads /h/Downloads/Project",
                                                "large-old-files /h/Downloads/Project.mov"}));
    EXPECT_EQ(table.summaryLine, "Total reclaimable: 11 MB across 4 items");
}

TEST(ReportBuilders, SummariesCountWithTheRightPlural)
{
    EXPECT_EQ(scanSummaryContent(run({})).tables[0].summaryLine,
              "Total reclaimable: Zero KB across 0 items");
    EXPECT_EQ(
        scanSummaryContent(run({item("a", 1, CleanupRiskLevel::safe, "/a")})).tables[0].summaryLine,
        "Total reclaimable: 1 byte across 1 item");
    EXPECT_EQ(securityReportContent({}).tables[0].summaryLine, "0 findings");
    EXPECT_EQ(
        securityReportContent({securityFinding(SecurityCheckArea::firewall)}).tables[0].summaryLine,
        "1 finding");
    EXPECT_EQ(malwareReportContent({malwareFinding(MalwareClassification::knownMalware),
                                    malwareFinding(MalwareClassification::suspicious)})
                  .tables[0]
                  .summaryLine,
              "2 findings");
}

TEST(ReportBuilders, FindingTablesShowCaseNamesAndPlainPaths)
{
    const ReportContent security =
        securityReportContent({securityFinding(SecurityCheckArea::shellStartupFile)});
    EXPECT_EQ(security.title, "Security Report");
    EXPECT_EQ(security.tables[0].title, "Security Report");
    EXPECT_EQ(
        security.tables[0].columns,
        (std::vector<std::string>{"Area", "Severity", "Title", "Evidence", "Recommended Fix"}));
    EXPECT_EQ(security.tables[0].rows[0],
              (std::vector<std::string>{"shellStartupFile", "high", "Title", "Evidence", "Fix"}));

    const ReportContent malware =
        malwareReportContent({malwareFinding(MalwareClassification::knownMalware),
                              malwareFinding(MalwareClassification::suspicious)});
    EXPECT_EQ(malware.title, "Malware Scan Report");
    EXPECT_EQ(malware.tables[0].columns,
              (std::vector<std::string>{"Classification", "Title", "Location", "Evidence"}));
    EXPECT_EQ(malware.tables[0].rows[0],
              (std::vector<std::string>{"knownMalware", "Odd agent",
                                        "/home/u/Library/LaunchAgents/x y", "hidden"}));
    EXPECT_EQ(malware.tables[0].rows[1][0], "suspicious");
}

TEST(ReportBuilders, PermissionAuditRowsPerGrantAndSummaryCountsEveryProfile)
{
    const AppPermissionGrant grant{.bundleID = "com.x",
                                   .permissionType = AppPermissionType::screenRecording,
                                   .status = PermissionGrantStatus::granted,
                                   .lastChangedAt = std::nullopt,
                                   .detail = std::nullopt};
    AppPermissionGrant withDetail = grant;
    withDetail.permissionType = AppPermissionType::fullDiskAccess;
    withDetail.detail = "via policy";
    PermissionAuditReport report;
    report.generatedAt = now();
    report.profiles.push_back(AppPermissionProfile{.bundleID = "com.x",
                                                   .displayName = "X",
                                                   .developerName = std::nullopt,
                                                   .isSigned = true,
                                                   .grants = {grant, withDetail, grant},
                                                   .riskScore = 55,
                                                   .hasUnknownDeveloperWarning = false});
    const ReportContent one = permissionAuditContent(report);
    EXPECT_EQ(one.title, "App Permission Audit");
    EXPECT_EQ(one.tables[0].title, "App Permission Audit");
    EXPECT_EQ(one.tables[0].columns,
              (std::vector<std::string>{"App", "Bundle ID", "Developer", "Risk Score", "Permission",
                                        "Status", "Detail"}));
    ASSERT_EQ(one.tables[0].rows.size(), 3u);
    EXPECT_EQ(one.tables[0].rows[1],
              (std::vector<std::string>{"X", "com.x", "Unknown", "55", "fullDiskAccess", "granted",
                                        "via policy"}));
    EXPECT_EQ(one.tables[0].rows[0].back(), "");
    EXPECT_EQ(one.tables[0].summaryLine,
              "1 app with at least one tracked permission \u2014 generated " +
                  reportDateText(report.generatedAt));

    // Profiles without grants give no rows but still count.
    for (auto &profile : report.profiles)
        profile.grants.clear();
    report.profiles.push_back(report.profiles[0]);
    const ReportContent none = permissionAuditContent(report);
    EXPECT_TRUE(none.tables[0].rows.empty());
    EXPECT_EQ(none.tables[0].summaryLine.substr(0, 7), "2 apps ");
}

TEST(ReportBuilders, MaintenanceHoldsOnlyTheTablesItHasInput)
{
    const ScanRun scan = run({});
    const struct
    {
        const char *name;
        std::optional<ScanRun> run;
        std::vector<SecurityFinding> security;
        std::vector<MalwareFinding> malware;
        std::vector<std::string> titles;
    } cases[] = {
        {"nothing", std::nullopt, {}, {}, {}},
        {"an empty run", scan, {}, {}, {scanSummaryTitle(scan)}},
        {"run and malware",
         scan,
         {},
         {malwareFinding(MalwareClassification::suspicious)},
         {scanSummaryTitle(scan), "Malware Scan Findings"}},
        {"all three",
         scan,
         {securityFinding(SecurityCheckArea::gatekeeper)},
         {malwareFinding(MalwareClassification::suspicious)},
         {scanSummaryTitle(scan), "Security Findings", "Malware Scan Findings"}},
    };
    for (const auto &c : cases) {
        const ReportContent content = scheduledMaintenanceContent(c.run, c.security, c.malware);
        EXPECT_EQ(content.title, "Scheduled Maintenance Report") << c.name;
        std::vector<std::string> titles;
        for (const auto &table : content.tables)
            titles.push_back(table.title);
        EXPECT_EQ(titles, c.titles) << c.name;
    }
}

TEST(ReportBuilders, EveryDateIsWrittenByTheGeneratorsFormatter)
{
    const ScanRun scan = run({});
    PermissionAuditReport audit;
    std::vector<SorrelCore::Timestamp> asked;
    const SorrelCore::DateFormatter formatter = [&](SorrelCore::Timestamp time) {
        asked.push_back(time);
        return std::string("<date>");
    };
    EXPECT_EQ(scanSummaryContent(scan, formatter).title, "Scan Summary \u2014 <date>");
    EXPECT_EQ(scheduledMaintenanceContent(scan, {}, {}, formatter).tables.at(0).title,
              "Scan Summary \u2014 <date>");
    EXPECT_EQ(permissionAuditContent(audit, formatter).tables.at(0).summaryLine,
              "0 apps with at least one tracked permission \u2014 generated <date>");
    EXPECT_EQ(asked, (std::vector<SorrelCore::Timestamp>{scan.startedAt, scan.startedAt,
                                                         audit.generatedAt}));

    const std::string markdown =
        DefaultReportGenerator(formatter).scanSummary(scan, SorrelCore::ReportFormat::markdown);
    EXPECT_NE(markdown.find("Scan Summary \u2014 <date>"), std::string::npos) << markdown;
}

} // namespace
} // namespace SorrelReports
