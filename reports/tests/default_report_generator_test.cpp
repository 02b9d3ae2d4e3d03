#include "reports/DefaultReportGenerator.h"

#include <gtest/gtest.h>

namespace SorrelReports {
namespace {

using namespace SorrelCore;

constexpr ReportFormat formats[] = {ReportFormat::pdf, ReportFormat::html, ReportFormat::markdown,
                                    ReportFormat::csv, ReportFormat::json};

ScanRun sampleRun(int items)
{
    ScanRun run{.id = Uuid::generate(),
                .startedAt = now(),
                .finishedAt = now(),
                .status = ScanRunStatus::completed,
                .categoryIDs = {"downloads"},
                .items = {}};
    for (int i = 0; i < items; ++i) {
        run.items.push_back(ScanItem{.id = Uuid::generate(),
                                     .path = "/home/u/Downloads/file" + std::to_string(i),
                                     .displayName = "file" + std::to_string(i),
                                     .sizeBytes = 2'000'000,
                                     .categoryID = "downloads",
                                     .riskLevel = CleanupRiskLevel::review,
                                     .reason = "Old download",
                                     .discoveredAt = now(),
                                     .relatedBundleID = std::nullopt,
                                     .lastModifiedAt = std::nullopt,
                                     .lastOpenedAt = std::nullopt});
    }
    return run;
}

std::vector<SecurityFinding> securityFindings()
{
    return {SecurityFinding{.id = Uuid::generate(),
                            .area = SecurityCheckArea::firewall,
                            .title = "Firewall is off",
                            .severity = SecuritySeverity::medium,
                            .explanation = "",
                            .evidence = "State = 0",
                            .recommendedFix = "Turn it on",
                            .canAutoFix = false,
                            .discoveredAt = now()}};
}

std::vector<MalwareFinding> malwareFindings()
{
    return {MalwareFinding{.id = Uuid::generate(),
                           .classification = MalwareClassification::suspicious,
                           .title = "Hidden launch agent",
                           .location = "/home/u/Library/LaunchAgents/.x.plist",
                           .evidence = "hidden file",
                           .recommendedAction = "",
                           .discoveredAt = now()}};
}

TEST(DefaultReportGenerator, EveryReportRendersInEveryFormat)
{
    const DefaultReportGenerator generator;
    PermissionAuditReport audit;
    audit.generatedAt = now();
    for (const ReportFormat format : formats) {
        const std::string name(toText(format));
        EXPECT_FALSE(generator.scanSummary(sampleRun(2), format).empty()) << name;
        EXPECT_FALSE(generator.securityReport(securityFindings(), format).empty()) << name;
        EXPECT_FALSE(generator.malwareReport(malwareFindings(), format).empty()) << name;
        EXPECT_FALSE(generator.permissionAudit(audit, format).empty()) << name;
        EXPECT_FALSE(
            generator.scheduledMaintenance(sampleRun(1), securityFindings(), {}, format).empty())
            << name;
    }
}

TEST(DefaultReportGenerator, EachFormatHasItsOwnShape)
{
    const DefaultReportGenerator generator;
    const ScanRun run = sampleRun(3);
    EXPECT_EQ(generator.scanSummary(run, ReportFormat::pdf).substr(0, 5), "%PDF-");
    EXPECT_EQ(generator.scanSummary(run, ReportFormat::html).substr(0, 6), "<html>");
    EXPECT_EQ(generator.scanSummary(run, ReportFormat::markdown).substr(0, 18),
              "# Scan Summary \u2014");
    EXPECT_EQ(generator.scanSummary(run, ReportFormat::json).substr(0, 1), "{");

    // The CSV has neither title nor summary, and its rows follow the run as the Markdown's do.
    const std::string csv = generator.scanSummary(run, ReportFormat::csv);
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "Item,Category,Risk,Size,Reason,Path");
    EXPECT_EQ(csv.find("Total reclaimable"), std::string::npos);
    const std::string markdown = generator.scanSummary(run, ReportFormat::markdown);
    EXPECT_LT(csv.find("file0"), csv.find("file1"));
    EXPECT_LT(csv.find("file1"), csv.find("file2"));
    EXPECT_LT(markdown.find("file0"), markdown.find("file1"));
    EXPECT_LT(markdown.find("file1"), markdown.find("file2"));
}

TEST(DefaultReportGenerator, MaintenanceReportChoosesItsLayoutByTableCount)
{
    const DefaultReportGenerator generator;
    const auto maintenance = [&](std::optional<ScanRun> run, std::vector<SecurityFinding> security,
                                 std::vector<MalwareFinding> malware, ReportFormat format) {
        return generator.scheduledMaintenance(run, security, malware, format);
    };

    // Nothing at all: no CSV, and the JSON single-table form with nothing in it.
    EXPECT_EQ(maintenance(std::nullopt, {}, {}, ReportFormat::csv), "");
    EXPECT_EQ(maintenance(std::nullopt, {}, {}, ReportFormat::json),
              "{\n  \"rows\" : [\n\n  ],\n  \"summary\" : \"\",\n"
              "  \"title\" : \"Scheduled Maintenance Report\"\n}");

    // Only an empty run: one table, no headings.
    const std::string single = maintenance(sampleRun(0), {}, {}, ReportFormat::json);
    EXPECT_NE(single.find("\"title\" : \"Scheduled Maintenance Report\""), std::string::npos);
    EXPECT_NE(single.find("\"summary\" : \"Total reclaimable: Zero KB across 0 items\""),
              std::string::npos);
    EXPECT_EQ(single.find("sections"), std::string::npos);
    EXPECT_EQ(maintenance(sampleRun(0), {}, {}, ReportFormat::markdown).find("## "),
              std::string::npos);

    // A run and malware: two headed tables, scan first.
    const std::string markdown =
        maintenance(sampleRun(1), {}, malwareFindings(), ReportFormat::markdown);
    EXPECT_LT(markdown.find("## Scan Summary"), markdown.find("## Malware Scan Findings"));
    EXPECT_EQ(markdown.find("Security Findings"), std::string::npos);
    const std::string csv = maintenance(sampleRun(1), {}, malwareFindings(), ReportFormat::csv);
    EXPECT_NE(csv.find("\r\n\r\n# Malware Scan Findings\r\n"), std::string::npos);
    EXPECT_NE(
        maintenance(sampleRun(1), {}, malwareFindings(), ReportFormat::json).find("\"sections\""),
        std::string::npos);
}

TEST(StubReportGenerator, ReturnsNothingForAnyInput)
{
    const StubReportGenerator stub;
    for (const ReportFormat format : formats) {
        EXPECT_TRUE(stub.scanSummary(sampleRun(1), format).empty());
        EXPECT_TRUE(stub.securityReport(securityFindings(), format).empty());
        EXPECT_TRUE(stub.malwareReport(malwareFindings(), format).empty());
        EXPECT_TRUE(stub.permissionAudit(PermissionAuditReport{}, format).empty());
        EXPECT_TRUE(stub.scheduledMaintenance(std::nullopt, {}, {}, format).empty());
    }
}

} // namespace
} // namespace SorrelReports
