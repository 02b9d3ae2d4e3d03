#include "SorrelApp/screens/SecurityDashboardView.h"

#include "SorrelApp/screens/PermissionAuditorView.h"
#include "SorrelApp/screens/kit/ElidedLabel.h"
#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/tests/support/ScreenTesting.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "core/SecurityFinding.h"
#include "design-system/SRColor.h"
#include "security/DefaultSecurityAuditor.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace SorrelApp;
using SorrelCore::SecurityFinding;
using SorrelCore::SecuritySeverity;
namespace SR = SorrelDesignSystem;

namespace {

SecurityFinding finding(const char *title, SecuritySeverity severity)
{
    SecurityFinding result;
    result.id = SorrelCore::Uuid::generate();
    result.title = title;
    result.severity = severity;
    result.explanation = "Why it matters";
    result.evidence = "what was seen";
    result.recommendedFix = "What to do";
    return result;
}

} // namespace

TEST(SecurityDashboardTexts, StatesOrdersBadgesAndCounts)
{
    using enum SecurityDashboardContent;
    const struct
    {
        bool scanned, running, findings, failed;
        SecurityDashboardContent expected;
    } states[] = {
        {false, false, true, false, notScanned}, // findings of an earlier visit are not shown
        {false, true, false, false, busy},       {true, false, false, false, noIssues},
        {true, false, false, true, auditFailed}, {true, false, true, false, findings},
        {true, true, false, false, noIssues}, // a rescan keeps what is shown
        {true, true, true, false, findings},
    };
    for (const auto &s : states)
        EXPECT_EQ(SecurityDashboard::content(s.scanned, s.running, s.findings, s.failed),
                  s.expected)
            << s.scanned << s.running << s.findings << s.failed;

    const auto sorted = SecurityDashboard::sortedFindings(
        {finding("low", SecuritySeverity::low), finding("crit 1", SecuritySeverity::critical),
         finding("medium", SecuritySeverity::medium),
         finding("crit 2", SecuritySeverity::critical)});
    std::vector<std::string> titles;
    for (const SecurityFinding &f : sorted)
        titles.push_back(f.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"crit 1", "crit 2", "medium", "low"}));

    EXPECT_EQ(scanButtonText(true, false), "Scanning…");
    EXPECT_EQ(scanButtonText(false, false), "Scan");
    EXPECT_EQ(scanButtonText(false, true), "Rescan");
    EXPECT_EQ(SecurityDashboard::countLine(true, 0), "");
    EXPECT_EQ(SecurityDashboard::countLine(false, 3), "");
    EXPECT_EQ(SecurityDashboard::countLine(true, 1), "1 finding");
    EXPECT_EQ(SecurityDashboard::countLine(true, 2), "2 findings");

    const struct
    {
        SecuritySeverity severity;
        const char *text;
        const SR::DynamicColor *color;
    } badges[] = {{SecuritySeverity::info, "INFO", &SR::SRColor::textSecondary},
                  {SecuritySeverity::low, "LOW", &SR::SRColor::textSecondary},
                  {SecuritySeverity::medium, "MEDIUM", &SR::SRColor::warning},
                  {SecuritySeverity::high, "HIGH", &SR::SRColor::danger},
                  {SecuritySeverity::critical, "CRITICAL", &SR::SRColor::danger}};
    for (const auto &b : badges) {
        EXPECT_EQ(SecurityDashboard::badgeText(b.severity), b.text);
        EXPECT_EQ(&SecurityDashboard::badgeColor(b.severity), b.color) << b.text;
    }
}

using SecurityDashboardViewTest = StateTesting::StateTest;

TEST_F(SecurityDashboardViewTest, AnAuditStartedHereShowsItsFindingsAndAFailureIsNeverClean)
{
    std::atomic<bool> fail = false;
    StateTesting::Gate gate;
    fakes.securityAuditor->onAudit = [&](const auto &, const auto &) {
        gate.pass();
        if (fail)
            throw std::runtime_error("tool missing");
        return std::vector{finding("Firewall off", SecuritySeverity::medium),
                           finding("Key readable", SecuritySeverity::high)};
    };
    const auto state = makeEnvironment();
    state->securityAudit().setResult({finding("old", SecuritySeverity::low)});
    FakePlatformServices platform;
    SecurityDashboardView view(*state, platform);
    EXPECT_EQ(view.shownContent(), SecurityDashboardContent::notScanned);

    auto *audit = view.findChild<QPushButton *>("auditButton");
    QTest::mouseClick(audit, Qt::LeftButton);
    ASSERT_TRUE(gate.waitForArrivals());
    EXPECT_EQ(view.shownContent(), SecurityDashboardContent::busy);
    EXPECT_FALSE(audit->isEnabled());
    EXPECT_EQ(audit->text(), "Scanning…");
    QTest::mouseClick(view.findChild<QPushButton *>("settingsButton"), Qt::LeftButton);
    EXPECT_EQ(platform.settingsOpened, 1) << "settings open in every state";
    gate.open();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return view.hasScannedOnce(); }));
    EXPECT_EQ(view.shownContent(), SecurityDashboardContent::findings);
    EXPECT_EQ(view.shownTitles(), (QStringList{"Key readable", "Firewall off"}));
    EXPECT_EQ(view.findChild<QLabel *>("countLine")->text(), "2 findings");
    EXPECT_EQ(audit->text(), "Rescan");

    fail = true;
    QTest::mouseClick(audit, Qt::LeftButton);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !state->isRunningSecurityAudit(); }));
    EXPECT_EQ(view.shownContent(), SecurityDashboardContent::auditFailed);
    EXPECT_EQ(view.findChild<EmptyOrBusyBlock *>()->textLabel()->text(),
              "The security audit could not be completed.");
}

// "Open System Settings" did nothing, and said nothing, where no settings program could open.
TEST_F(SecurityDashboardViewTest,
       TheSettingsButtonIsThereOnlyWithASettingsProgramAndSaysWhenItFails)
{
    const auto state = makeEnvironment();
    using MakeScreen = std::function<std::unique_ptr<QWidget>(PlatformServices &)>;
    const struct
    {
        const char *name;
        MakeScreen make;
    } screens[] = {
        {"Vulnerability Check",
         [&](PlatformServices &platform) {
             return std::make_unique<SecurityDashboardView>(*state, platform);
         }},
        {"Permissions",
         [&](PlatformServices &platform) {
             return std::make_unique<PermissionAuditorView>(*state, platform);
         }},
    };
    for (const auto &screen : screens) {
        SCOPED_TRACE(screen.name);
        const auto withoutProgram = ScreenTesting::desktopThatOpensNothing(false);
        const std::unique_ptr<QWidget> bare = screen.make(*withoutProgram);
        EXPECT_EQ(bare->findChild<QPushButton *>("settingsButton"), nullptr);
        EXPECT_NE(bare->findChild<QPushButton *>("auditButton"), nullptr);

        const auto withProgram = ScreenTesting::desktopThatOpensNothing(true);
        const std::unique_ptr<QWidget> view = screen.make(*withProgram);
        view->resize(960, 640);
        view->show();
        auto *settings = view->findChild<QPushButton *>("settingsButton");
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->text(), "Open System Settings");
        QTest::mouseClick(settings, Qt::LeftButton);
        ScreenTesting::expectLinkFailureAlert(*view, "Couldn't open System Settings",
                                              "/usr/bin/gnome-control-center privacy");
    }
}

TEST_F(SecurityDashboardViewTest, TheRealAuditorFindsALooseSshKeyInATemporaryHome)
{
    SorrelTesting::writeFile(home.home() / ".ssh" / "id_ed25519",
                             "-----BEGIN OPENSSH PRIVATE KEY-----\n", 0644);
    AppEnvironment::Dependencies deps = dependencies();
    deps.securityAuditor = std::make_shared<SorrelSecurity::DefaultSecurityAuditor>();
    const auto state = makeEnvironment(std::move(deps));
    FakePlatformServices platform;
    SecurityDashboardView view(*state, platform);
    QTest::mouseClick(view.findChild<QPushButton *>("auditButton"), Qt::LeftButton);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return view.hasScannedOnce(); }));
    EXPECT_EQ(view.shownContent(), SecurityDashboardContent::findings);
    bool sshFinding = false;
    for (const SecurityFinding &f : state->securityFindings())
        sshFinding = sshFinding || f.area == SorrelCore::SecurityCheckArea::sshKeyPermissions;
    EXPECT_TRUE(sshFinding);
}

// Evidence was cut at about 200 px, whatever the row's width.
TEST_F(SecurityDashboardViewTest, EvidenceUsesTheRowsWidthAndIsCutOnlyBeyondTwoLines)
{
    const std::string line = "/Users/ana/Applications/Notely.app/Contents/MacOS/Notely signed by";
    const std::string longer = line + " " + line + " " + line + " " + line + " " + line;
    fakes.securityAuditor->onAudit = [&](const auto &, const auto &) {
        SecurityFinding fits = finding("Fits", SecuritySeverity::high);
        fits.evidence = line;
        SecurityFinding cut = finding("Cut", SecuritySeverity::low);
        cut.evidence = longer;
        return std::vector{fits, cut};
    };
    const auto state = makeEnvironment();
    FakePlatformServices platform;
    SecurityDashboardView view(*state, platform);
    view.resize(900, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(view.findChild<QPushButton *>("auditButton"), Qt::LeftButton);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return view.hasScannedOnce(); }));

    const QList<ElidedLabel *> evidence = view.findChildren<ElidedLabel *>("evidence");
    ASSERT_EQ(evidence.size(), 2);
    const struct
    {
        const char *name;
        const ElidedLabel *label;
        std::string full;
        bool cut;
    } cases[] = {{"fits on one line", evidence[0], line, false},
                 {"longer than two lines", evidence[1], longer, true}};
    for (const auto &c : cases) {
        EXPECT_GT(c.label->width(), 600) << c.name;
        EXPECT_EQ(c.label->fullText().toStdString(), c.full) << c.name;
        EXPECT_EQ(c.label->text().endsWith(QStringLiteral("…")), c.cut) << c.name;
        EXPECT_EQ(c.label->text().count(QLatin1Char('\n')), c.cut ? 1 : 0) << c.name;
    }
}
