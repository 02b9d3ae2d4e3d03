#include "core/ReportFormat.h"
#include "core/ReportGenerator.h"
#include "core/ReportKind.h"
#include "testing/EnumTextChecks.h"

#include <gtest/gtest.h>

using namespace SorrelCore;

TEST(ReportKind, ParsesOnlyTheExactCaseName)
{
    const std::array kinds{
        ReportKind::storage,        ReportKind::cleanup,   ReportKind::duplicate,
        ReportKind::photoCleanup,   ReportKind::security,  ReportKind::malwareScan,
        ReportKind::vulnerability,  ReportKind::appUpdate, ReportKind::scheduledMaintenance,
        ReportKind::permissionAudit};
    SorrelTesting::expectTextValues(
        kinds,
        {"storage", "cleanup", "duplicate", "photoCleanup", "security", "malwareScan",
         "vulnerability", "appUpdate", "scheduledMaintenance", "permissionAudit"},
        {"ScheduledMaintenance", "scheduledmaintenance", "malware", ""});
}

TEST(ReportFormat, TextValuesAreTheFiveLowerCaseWords)
{
    const std::array formats{ReportFormat::pdf, ReportFormat::html, ReportFormat::markdown,
                             ReportFormat::csv, ReportFormat::json};
    SorrelTesting::expectTextValues(formats, {"pdf", "html", "markdown", "csv", "json"},
                                    {"PDF", "md", "Markdown", "docx"});
}

TEST(StubReportGenerator, ReturnsNoBytesForAnyInputAndFormat)
{
    const StubReportGenerator stub;
    const ScanRun run{.id = Uuid::generate(), .startedAt = now()};
    for (const auto format : {ReportFormat::pdf, ReportFormat::html, ReportFormat::markdown,
                              ReportFormat::csv, ReportFormat::json}) {
        const ReportGenerator &generator = stub;
        EXPECT_TRUE(generator.scanSummary(run, format).empty()) << toText(format);
        EXPECT_TRUE(generator.securityReport({SecurityFinding{}}, format).empty());
        EXPECT_TRUE(generator.malwareReport({MalwareFinding{}}, format).empty());
        EXPECT_TRUE(generator.permissionAudit(PermissionAuditReport{}, format).empty());
        EXPECT_TRUE(generator.scheduledMaintenance(run, {}, {}, format).empty());
        EXPECT_TRUE(generator.scheduledMaintenance(std::nullopt, {}, {}, format).empty());
    }
}
