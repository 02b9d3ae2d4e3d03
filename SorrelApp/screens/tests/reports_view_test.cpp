#include "SorrelApp/screens/ReportsView.h"

#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/tests/support/ScreenTesting.h"
#include "SorrelApp/state/ReportFile.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "core/ReportGenerator.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace SorrelApp;
using SorrelCore::ReportFormat;
using SorrelCore::ReportKind;
using SorrelPersistence::ReportRecord;

namespace {

// Renders a short text for every kind; the security report waits at `gate` when one is set.
struct TextReportGenerator final : SorrelCore::ReportGenerator
{
    std::string scanSummary(const SorrelCore::ScanRun &, ReportFormat) const override
    {
        return "scan";
    }
    std::string securityReport(const std::vector<SorrelCore::SecurityFinding> &,
                               ReportFormat) const override
    {
        // Without a gate the report returns at once. With one, generation stays unfinished until
        // the test opens it.
        if (gate)
            gate->pass();
        return "security";
    }
    std::string malwareReport(const std::vector<SorrelCore::MalwareFinding> &,
                              ReportFormat) const override
    {
        return "malware";
    }
    std::string permissionAudit(const SorrelCore::PermissionAuditReport &,
                                ReportFormat) const override
    {
        return "permissions";
    }
    std::string scheduledMaintenance(const std::optional<SorrelCore::ScanRun> &,
                                     const std::vector<SorrelCore::SecurityFinding> &,
                                     const std::vector<SorrelCore::MalwareFinding> &,
                                     ReportFormat) const override
    {
        return "maintenance";
    }

    // Not owned. The test that sets it keeps the gate alive until its generations are done.
    StateTesting::Gate *gate = nullptr;
};

// Finds the rows by object name, in the order in which the view holds them; the tests below rely
// on the newest coming first.
QList<QWidget *> rows(const ReportsView &view)
{
    return view.findChildren<QWidget *>("reportRow");
}

QPushButton *generateButton(const ReportsView &view)
{
    return view.findChild<QPushButton *>("generateButton");
}

} // namespace

TEST(ReportsTexts, PickersButtonAndRowTexts)
{
    const std::vector<std::pair<QString, ReportKind>> kinds = {
        {"Storage", ReportKind::storage},
        {"Security", ReportKind::security},
        {"Malware Scan", ReportKind::malwareScan},
        {"Permission Audit", ReportKind::permissionAudit},
        {"Maintenance Rollup", ReportKind::scheduledMaintenance}};
    // Compares the order as well as the texts. The pickers start on the first entry, and a test
    // below selects Security by its index, 1.
    EXPECT_EQ(Reports::kindOptions(), kinds);
    const std::vector<std::pair<QString, ReportFormat>> formats = {
        {"Markdown", ReportFormat::markdown},
        {"HTML", ReportFormat::html},
        {"CSV", ReportFormat::csv},
        {"JSON", ReportFormat::json},
        {"PDF", ReportFormat::pdf}};
    EXPECT_EQ(Reports::formatOptions(), formats);
    EXPECT_EQ(Reports::generateButtonText(true), "Generating…");
    EXPECT_EQ(Reports::generateButtonText(false), "Generate");

    const struct
    {
        ReportFormat format;
        const char *badge;
    } badges[] = {{ReportFormat::pdf, "PDF"},
                  {ReportFormat::html, "HTML"},
                  {ReportFormat::markdown, "MARKDOWN"},
                  {ReportFormat::csv, "CSV"},
                  {ReportFormat::json, "JSON"}};
    for (const auto &row : badges)
        EXPECT_EQ(Reports::formatBadge(row.format), row.badge) << row.badge;
    // A row shows the kind's plain identifier, not the picker's label: scheduledMaintenance here,
    // but Maintenance Rollup in the picker.
    EXPECT_EQ(Reports::kindText(ReportKind::scheduledMaintenance), "scheduledMaintenance");
    EXPECT_EQ(Reports::kindText(ReportKind::malwareScan), "malwareScan");
    // The offer depends on whether the record has a path, so a report without a file gets no
    // Reveal button.
    EXPECT_FALSE(Reports::offersReveal(std::nullopt));
    EXPECT_TRUE(Reports::offersReveal(std::string("/tmp/r.json")));
}

class ReportsViewTest : public StateTesting::StateTest
{
protected:
    // Puts the fixture's generator in place of the default one. The fixture keeps its own share of
    // it, so a test can set the gate on the same object the environment uses.
    std::unique_ptr<AppEnvironment> makeReporting()
    {
        AppEnvironment::Dependencies deps = dependencies();
        deps.reportGenerator = generator;
        return makeEnvironment(std::move(deps));
    }

    std::shared_ptr<TextReportGenerator> generator = std::make_shared<TextReportGenerator>();
};

TEST_F(ReportsViewTest, WithoutAScanGenerateShowsTheAlertAndTheListStaysEmpty)
{
    const auto state = makeReporting();
    FakePlatformServices platform;
    ReportsView view(*state, platform);
    EXPECT_EQ(view.selectedKind(), ReportKind::storage);
    EXPECT_EQ(view.selectedFormat(), ReportFormat::markdown);
    EXPECT_EQ(view.findChild<QComboBox *>("kindPicker")->currentText(), "Storage");
    EXPECT_EQ(view.findChild<QComboBox *>("formatPicker")->currentText(), "Markdown");
    view.resize(960, 640);
    view.show();
    ScreenTesting::expectLabelledPicker(view, "kindPicker", "Kind");
    ScreenTesting::expectLabelledPicker(view, "formatPicker", "Format");

    // The picker still stands on Storage, and no scan has been run, so there is nothing to report
    // on.
    QTest::mouseClick(generateButton(view), Qt::LeftButton);
    QMessageBox *alert = nullptr;
    // The single equals sign is meant: each poll stores the dialog it finds and ends the wait once
    // that is not null.
    ASSERT_TRUE(StateTesting::waitUntil([&] { return (alert = view.findChild<QMessageBox *>()); }));
    // The failure stays set for as long as the alert is open and is cleared by its OK button, as
    // the last line checks.
    EXPECT_TRUE(view.generationFailed());
    EXPECT_EQ(alert->text(), "Couldn't generate that report");
    EXPECT_EQ(alert->informativeText(),
              "No data available for this report kind yet — run the relevant scan or audit "
              "first (e.g. Smart Scan for Storage, Security Dashboard for Security).");
    EXPECT_TRUE(rows(view).isEmpty());
    EXPECT_EQ(generateButton(view)->text(), "Generate") << "also after a failed generation";
    EXPECT_TRUE(generateButton(view)->isEnabled());
    buttonWithText(*alert, "OK")->click();
    EXPECT_FALSE(view.generationFailed());
}

TEST_F(ReportsViewTest, GeneratingTwiceAddsTwoRowsAndFilesAndRevealGetsTheStoredPath)
{
    // Declared before the environment and the view, so it is destroyed after them and a running
    // generation does not lose its gate.
    StateTesting::Gate gate;
    generator->gate = &gate;
    const auto state = makeReporting();
    FakePlatformServices platform;
    ReportsView view(*state, platform);
    // Index 1 is Security, the one kind whose report passes the gate.
    view.findChild<QComboBox *>("kindPicker")->setCurrentIndex(1);
    EXPECT_EQ(view.selectedKind(), ReportKind::security);

    QTest::mouseClick(generateButton(view), Qt::LeftButton);
    // Once the generator has arrived, the request is certainly running, so the button's text and
    // state can be checked without a race.
    ASSERT_TRUE(gate.waitForArrivals(1));
    EXPECT_EQ(generateButton(view)->text(), "Generating…");
    EXPECT_FALSE(generateButton(view)->isEnabled());
    // The gate stays open from here, so the second generation is not held up.
    gate.open();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return rows(view).size() == 1; }));
    // A row can appear before the button is enabled again, and a click on a disabled button does
    // nothing, so both are awaited.
    ASSERT_TRUE(StateTesting::waitUntil([&] { return generateButton(view)->isEnabled(); }));
    QTest::mouseClick(generateButton(view), Qt::LeftButton);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return rows(view).size() == 2; }));
    // The second row alone does not prove that the request is over; the button's text is checked
    // only after that.
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !state->isGeneratingReport(); }));
    EXPECT_FALSE(view.generationFailed());
    EXPECT_EQ(view.findChild<QMessageBox *>(), nullptr);
    EXPECT_EQ(generateButton(view)->text(), "Generate");

    const auto files = SorrelTesting::folderEntries(reportsDirectory());
    // Same kind and format, generated shortly after each other: the second report must get its own
    // file and not overwrite the first.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0].filename(), files[1].filename());
    const QWidget *first = rows(view).front();
    EXPECT_EQ(first->findChild<QLabel *>("kind")->text(), "security");
    EXPECT_EQ(first->findChild<QLabel *>("format")->text(), "MARKDOWN");

    const auto reveals = view.findChildren<QPushButton *>("revealButton");
    ASSERT_EQ(reveals.size(), 2);
    reveals.front()->click();
    ASSERT_EQ(platform.revealed.size(), 1u);
    // The first button belongs to the first report in the state's list, and the path handed over
    // is the one stored with it, not one put together again by the view.
    EXPECT_EQ(platform.revealed.front().string(), state->reports().front().filePath.value());
    EXPECT_TRUE(platform.openedUrls.empty());
}

TEST_F(ReportsViewTest, ListsTheFiftyNewestAndOffersRevealOnlyWithAPath)
{
    const auto state = makeReporting();
    const auto base = SorrelCore::fromUnixSeconds(1'780'000'000);
    // Writes 55 records one minute apart, so index 54 is the newest. A list of fifty holds 54 down
    // to 5 and leaves out 0 to 4.
    for (int index = 0; index < 55; ++index) {
        ReportRecord record;
        record.id = SorrelCore::Uuid::generate();
        record.kind = ReportKind::security;
        record.format = ReportFormat::json;
        record.generatedAt = base + std::chrono::minutes(index);
        // The newest record has no file.
        if (index != 54)
            record.filePath = "/reports/r" + std::to_string(index) + ".json";
        // Saved straight to the store before the view exists, so the view has to read them itself.
        state->reportStore()->save(record);
    }
    FakePlatformServices platform;
    ReportsView view(*state, platform);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return rows(view).size() == 50; }));
    EXPECT_EQ(rows(view).front()->findChild<QPushButton *>("revealButton"), nullptr);
    const auto reveals = view.findChildren<QPushButton *>("revealButton");
    // Fifty rows less the newest, which has no path. The first button therefore belongs to the
    // second row, index 53.
    ASSERT_EQ(reveals.size(), 49);
    reveals.front()->click();
    ASSERT_EQ(platform.revealed.size(), 1u);
    EXPECT_EQ(platform.revealed.front(), std::filesystem::path("/reports/r53.json"));
}

// A Reveal that no file manager could show passed in silence.
TEST_F(ReportsViewTest, ARevealThatShowsNothingSaysWhereTheFileIs)
{
    const auto state = makeReporting();
    ReportRecord record;
    record.id = SorrelCore::Uuid::generate();
    record.kind = ReportKind::security;
    record.format = ReportFormat::pdf;
    record.generatedAt = SorrelCore::fromUnixSeconds(1'780'000'000);
    // The space in the name must reach the alert unchanged, not encoded as in a link.
    record.filePath = "/reports/security report.pdf";
    state->reportStore()->save(record);
    const auto desktop = ScreenTesting::desktopThatOpensNothing(true);
    ReportsView view(*state, *desktop);
    view.resize(960, 640);
    view.show();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return rows(view).size() == 1; }));
    view.findChild<QPushButton *>("revealButton")->click();
    // The alert must name the full path, so that the user can still find the file by hand.
    ScreenTesting::expectLinkFailureAlert(view, "Couldn't show this in a file manager",
                                          "/reports/security report.pdf");
}
