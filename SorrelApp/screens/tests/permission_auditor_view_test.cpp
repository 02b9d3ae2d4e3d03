/*
 * Compares the texts, colours and column counts of PermissionAuditor with tables of expected
 * values, then drives a PermissionAuditorView on a fake auditor. The fake answers by call number:
 * it throws first, then returns a report without a readable database, then one with the user
 * database readable. The steps of that test therefore depend on their order. The last test exports
 * before an audit has been run and expects an alert that gives the reason.
 */
#include "SorrelApp/screens/PermissionAuditorView.h"

#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "core/AppPermissionGrant.h"
#include "core/AppPermissionProfile.h"
#include "core/PermissionAuditReport.h"
#include "core/ReportFormat.h"
#include "design-system/SRColor.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

using namespace SorrelApp;
using SorrelCore::AppPermissionType;
using SorrelCore::PermissionGrantStatus;
using SorrelCore::PermissionRiskTier;
namespace SR = SorrelDesignSystem;

TEST(PermissionAuditorTexts, TiersCountsLabelsColoursAndColumns)
{
    // The scores sit on both sides of each limit: 24 is low and 25 medium, 59 is medium and 60
    // high. A negative score counts as low.
    const struct
    {
        std::int64_t score;
        const char *badge;
    } tiers[] = {{24, "LOW RISK"},  {25, "MEDIUM RISK"}, {59, "MEDIUM RISK"},
                 {60, "HIGH RISK"}, {-5, "LOW RISK"},    {100, "HIGH RISK"}};
    for (const auto &t : tiers)
        EXPECT_EQ(PermissionAuditor::riskBadge(SorrelCore::permissionRiskTier(t.score)), t.badge)
            << t.score;
    // Addresses are compared, so the function has to return a reference to the shared colour
    // object itself; a copy with the same value would fail.
    EXPECT_EQ(&PermissionAuditor::riskColor(PermissionRiskTier::high), &SR::SRColor::danger);
    EXPECT_EQ(&PermissionAuditor::riskColor(PermissionRiskTier::medium), &SR::SRColor::warning);

    EXPECT_EQ(PermissionAuditor::countLine(0), "");
    EXPECT_EQ(PermissionAuditor::countLine(1), "1 app with tracked permissions");
    EXPECT_EQ(PermissionAuditor::countLine(12), "12 apps with tracked permissions");
    // The warning needs both flags to be false; one readable database is enough to suppress it.
    EXPECT_TRUE(PermissionAuditor::showsUnreadableWarning(false, false));
    EXPECT_FALSE(PermissionAuditor::showsUnreadableWarning(true, false));
    EXPECT_FALSE(PermissionAuditor::showsUnreadableWarning(false, true));
    // A running audit decides the text first; otherwise the second flag chooses between "Rescan"
    // and "Scan".
    EXPECT_EQ(PermissionAuditor::auditButtonText(true, false), "Auditing…");
    EXPECT_EQ(PermissionAuditor::auditButtonText(false, true), "Rescan");
    EXPECT_EQ(PermissionAuditor::auditButtonText(false, false), "Scan");

    EXPECT_EQ(PermissionAuditor::permissionTypeLabel(AppPermissionType::filesAndFolders),
              "Files & Folders");
    EXPECT_EQ(PermissionAuditor::permissionTypeLabel(AppPermissionType::inputMonitoring),
              "Input Monitoring");
    // Limited access keeps the primary text colour and differs from granted only in its circle and
    // word. Denied and unknown share both colours, so the word alone tells them apart.
    const struct
    {
        PermissionGrantStatus status;
        const char *word;
        const SR::DynamicColor *circle, *text;
    } grants[] = {
        {PermissionGrantStatus::granted, "Granted", &SR::SRColor::success,
         &SR::SRColor::textPrimary},
        {PermissionGrantStatus::limited, "Limited", &SR::SRColor::warning,
         &SR::SRColor::textPrimary},
        {PermissionGrantStatus::denied, "Denied", &SR::SRColor::textTertiary,
         &SR::SRColor::textTertiary},
        {PermissionGrantStatus::unknown, "Unknown", &SR::SRColor::textTertiary,
         &SR::SRColor::textTertiary},
    };
    for (const auto &g : grants) {
        EXPECT_EQ(PermissionAuditor::statusWord(g.status), g.word);
        EXPECT_EQ(&PermissionAuditor::grantCircleColor(g.status), g.circle) << g.word;
        EXPECT_EQ(&PermissionAuditor::grantTextColor(g.status), g.text) << g.word;
    }

    // The values fit columns of 160 with gaps of 4: two need 160 + 4 + 160 = 324, so 323 still
    // gives one, and three need 488. At 1000, six take 980 and a seventh would need 1144. Widths
    // too small for one column still give 1.
    const struct
    {
        int width, columns;
    } columns[] = {{0, 1}, {159, 1}, {160, 1}, {323, 1}, {324, 2}, {488, 3}, {1000, 6}};
    for (const auto &c : columns)
        EXPECT_EQ(PermissionAuditor::adaptiveColumnCount(c.width), c.columns) << c.width;
}

using PermissionAuditorViewTest = StateTesting::StateTest;

TEST_F(PermissionAuditorViewTest, AnAuditListsProfilesAndWarnsOnlyWhenNothingWasReadable)
{
    // Atomic because the fake may count on another thread while the test reads the number. It is
    // declared before the environment so that it outlives it.
    std::atomic<int> audits = 0;
    fakes.permissionAuditor->onAudit = [&](const auto &, const auto &) {
        if (++audits == 1)
            throw std::runtime_error("first audit fails");
        SorrelCore::AppPermissionProfile profile;
        profile.bundleID = "com.example.rec";
        profile.displayName = "Recorder";
        profile.riskScore = 70;
        profile.hasUnknownDeveloperWarning = true;
        SorrelCore::AppPermissionGrant camera;
        camera.bundleID = profile.bundleID;
        camera.permissionType = AppPermissionType::camera;
        camera.status = PermissionGrantStatus::denied;
        // Copied from the camera grant to share its bundle ID; type, status and detail are then
        // replaced. The camera grant keeps no detail, which the tooltip check below makes use of.
        SorrelCore::AppPermissionGrant screen = camera;
        screen.permissionType = AppPermissionType::screenRecording;
        screen.status = PermissionGrantStatus::granted;
        screen.detail = "Allowed by the user";
        profile.grants = {screen, camera};
        SorrelCore::PermissionAuditReport report;
        report.profiles = {profile};
        // The counter was raised on entry, so this is true in the third audit only.
        report.couldReadUserTCCDatabase = audits == 3;
        return report;
    };
    const auto state = makeEnvironment();
    FakePlatformServices platform;
    PermissionAuditorView view(*state, platform);
    view.resize(900, 600);
    auto *audit = view.findChild<QPushButton *>("auditButton");

    QTest::mouseClick(audit, Qt::LeftButton);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !state->isRunningPermissionAudit(); }));
    // The failed audit leaves no report behind, so the view still counts as not audited and the
    // button does not turn to "Rescan".
    EXPECT_EQ(view.shownContent(), PermissionAuditorContent::notAudited);
    EXPECT_EQ(audit->text(), "Scan");

    QTest::mouseClick(audit, Qt::LeftButton);
    ASSERT_TRUE(
        StateTesting::waitUntil([&] { return state->permissionAuditReport().has_value(); }));
    EXPECT_EQ(view.shownContent(), PermissionAuditorContent::profiles);
    EXPECT_TRUE(view.showsUnreadableWarning());
    EXPECT_EQ(view.findChild<QLabel *>("countLine")->text(), "1 app with tracked permissions");
    // The score of 70 is above the limit of 60 for high risk.
    EXPECT_EQ(view.findChild<QLabel *>("riskBadge")->text(), "HIGH RISK");
    EXPECT_NE(view.findChild<QLabel *>("unknownDeveloperBadge"), nullptr);
    EXPECT_EQ(view.findChild<QLabel *>("developer")->text(), "Unknown developer");
    QStringList cells, tips;
    for (const QWidget *cell : view.findChildren<QWidget *>("grantCell")) {
        cells.push_back(cell->findChild<QLabel *>("grantText")->text());
        tips.push_back(cell->toolTip());
    }
    EXPECT_EQ(cells, (QStringList{"Screen Recording: Granted", "Camera: Denied"}));
    // A grant with a detail shows it as the tooltip; without one the tooltip falls back to the
    // permission label.
    EXPECT_EQ(tips, (QStringList{"Allowed by the user", "Camera"}));

    QTest::mouseClick(audit, Qt::LeftButton);
    // The report of the second audit is still there, so its presence cannot mark the end of the
    // third. The counter alone would not do either, as it rises before the fake returns its
    // report.
    ASSERT_TRUE(
        StateTesting::waitUntil([&] { return audits == 3 && !state->isRunningPermissionAudit(); }));
    EXPECT_FALSE(view.showsUnreadableWarning()) << "one readable database is enough";
    QTest::mouseClick(view.findChild<QPushButton *>("settingsButton"), Qt::LeftButton);
    EXPECT_EQ(platform.settingsOpened, 1);
}

TEST_F(PermissionAuditorViewTest, AnExportThatWritesNothingSaysWhy)
{
    // Without an error text the message says that an audit is needed first; a given text is passed
    // on unchanged.
    EXPECT_EQ(PermissionAuditor::exportFailureMessage(std::nullopt),
              "No permission audit data available yet — run an audit first.");
    EXPECT_EQ(PermissionAuditor::exportFailureMessage("No space left on device"),
              "No space left on device");

    const auto state = makeEnvironment();
    FakePlatformServices platform;
    PermissionAuditorView view(*state, platform);
    // The view is never shown here, so isVisible() would be false in any case; isHidden() tells
    // whether the button itself was hidden.
    EXPECT_TRUE(view.findChild<QPushButton *>("exportButton")->isHidden())
        << "nothing to export before an audit";
    // Called directly because the button that leads to an export is hidden at this point.
    view.exportAs(SorrelCore::ReportFormat::csv);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return view.exportFailureAlert() != nullptr; }));
    EXPECT_EQ(view.exportFailureAlert()->text(), "Couldn't export report");
    EXPECT_EQ(view.exportFailureAlert()->informativeText(),
              "No permission audit data available yet — run an audit first.");
}
