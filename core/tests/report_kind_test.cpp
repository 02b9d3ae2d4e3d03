#include "core/ReportFormat.h"
#include "core/ReportGenerator.h"
#include "core/ReportKind.h"

#include <gtest/gtest.h>

using namespace SorrelCore;

TEST(ReportKind, ParsesOnlyTheExactCaseName)
{
    const std::vector<std::pair<ReportKind, std::string_view>> kinds{
        {ReportKind::storage, "storage"},
        {ReportKind::cleanup, "cleanup"},
        {ReportKind::duplicate, "duplicate"},
        {ReportKind::photoCleanup, "photoCleanup"},
        {ReportKind::security, "security"},
        {ReportKind::malwareScan, "malwareScan"},
        {ReportKind::vulnerability, "vulnerability"},
        {ReportKind::appUpdate, "appUpdate"},
        {ReportKind::scheduledMaintenance, "scheduledMaintenance"},
        {ReportKind::permissionAudit, "permissionAudit"}};
    for (const auto &[kind, text] : kinds) {
        EXPECT_EQ(toText(kind), text);
        EXPECT_EQ(fromText<ReportKind>(text), kind) << text;
        EXPECT_EQ(nlohmann::json(text).get<ReportKind>(), kind) << text;
    }
    for (const auto *text : {"ScheduledMaintenance", "scheduledmaintenance", "malware", ""})
        EXPECT_EQ(fromText<ReportKind>(text), std::nullopt) << text;
}

TEST(ReportFormat, TextValuesAreTheFiveLowerCaseWords)
{
    const std::vector<std::pair<ReportFormat, std::string_view>> formats{
        {ReportFormat::pdf, "pdf"},
        {ReportFormat::html, "html"},
        {ReportFormat::markdown, "markdown"},
        {ReportFormat::csv, "csv"},
        {ReportFormat::json, "json"}};
    for (const auto &[format, text] : formats) {
        EXPECT_EQ(toText(format), text);
        EXPECT_EQ(fromText<ReportFormat>(text), format) << text;
        EXPECT_EQ(nlohmann::json(format), text);
    }
    for (const auto *text : {"PDF", "md", "Markdown"})
        EXPECT_EQ(fromText<ReportFormat>(text), std::nullopt) << text;
    EXPECT_ANY_THROW(nlohmann::json("docx").get<ReportFormat>());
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
