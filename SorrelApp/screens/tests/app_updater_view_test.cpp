/*
 * Checks the updater screen on two levels: its state and text functions through tables with no
 * widget built, then the live view against a fake update source and fake platform services. In the
 * view tests a click on checkButton starts a check, the fake's onCheck answers or throws, the test
 * waits until the state no longer reports a check, and then it reads widgets found by object name.
 * The state and platform are declared before the view that refers to them, so they outlive it.
 */
#include "SorrelApp/screens/AppUpdaterView.h"

#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/screens/tests/support/ScreenTesting.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "core/AppUpdateCandidate.h"
#include "design-system/SRColor.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

using namespace SorrelApp;
using SorrelCore::AppUpdateCandidate;

namespace {

// Only the name and homepage vary, because the homepage decides whether a row gets a View button.
// std::nullopt stands for a candidate without any homepage, which is a different case from an
// address that is refused.
AppUpdateCandidate candidate(const char *name, std::optional<std::string> homepage)
{
    AppUpdateCandidate result;
    result.bundleID = std::string("com.example.") + name;
    result.displayName = name;
    result.installedVersion = "1.2";
    result.latestVersion = "1.3";
    result.homepageURL = std::move(homepage);
    return result;
}

} // namespace

TEST(AppUpdaterTexts, StatesButtonsSummariesAndTheLinkGate)
{
    using enum AppUpdaterContent;
    // The rows fix the precedence: held candidates win over everything, then a failure, then an
    // earlier result, and only a check with nothing to show is busy. For example, a result without
    // candidates plus a failure gives checkFailed, while the same failure with candidates keeps
    // the list and moves the message to the failure line.
    const struct
    {
        const char *name;
        bool hasResult, hasCandidates, isChecking, failed;
        AppUpdaterContent content;
        bool failureLine;
    } states[] = {
        {"first visit", false, false, false, false, notChecked, false},
        {"first check", false, false, true, false, busy, false},
        {"nothing newer", true, false, false, false, upToDate, false},
        {"recheck keeps the up-to-date state", true, false, true, false, upToDate, false},
        {"recheck keeps the list", true, true, true, false, candidates, false},
        {"first check failed", false, false, false, true, checkFailed, false},
        {"failed after nothing newer", true, false, false, true, checkFailed, false},
        {"failed with candidates kept", true, true, false, true, candidates, true},
    };
    for (const auto &state : states) {
        EXPECT_EQ(AppUpdater::content(state.hasResult, state.hasCandidates, state.isChecking,
                                      state.failed),
                  state.content)
            << state.name;
        EXPECT_EQ(AppUpdater::showsFailureLine(state.hasCandidates, state.isChecking, state.failed),
                  state.failureLine)
            << state.name;
    }
    // The first argument wins: while a check runs the button says so, whether or not an earlier
    // result exists.
    EXPECT_EQ(AppUpdater::checkButtonText(true, true), "Checking…");
    EXPECT_EQ(AppUpdater::checkButtonText(false, true), "Recheck");
    EXPECT_EQ(AppUpdater::checkButtonText(false, false), "Check for Updates");
    // Zero gives an empty line instead of "0 updates available", and exactly one takes the
    // singular.
    EXPECT_EQ(AppUpdater::summaryLine(0), "");
    EXPECT_EQ(AppUpdater::summaryLine(1), "1 update available");
    EXPECT_EQ(AppUpdater::summaryLine(2), "2 updates available");
    EXPECT_EQ(AppUpdater::versionLine("1.2", "1.3"), "Installed 1.2 — 1.3 available");

    const struct
    {
        std::optional<std::string> homepage;
        bool offered;
    } links[] = {{std::nullopt, false},
                 {"https://example.com/app", true},
                 {"HTTP://example.com", true},
                 {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false},
                 {"https://", false},
                 {"x-apple.systempreferences:com.apple.preference.security", false}};
    for (const auto &link : links)
        EXPECT_EQ(AppUpdater::offersHomepage(link.homepage), link.offered)
            << link.homepage.value_or("(none)");
}

using AppUpdaterViewTest = StateTesting::StateTest;

TEST_F(AppUpdaterViewTest, ACheckListsCandidatesAndViewOpensOnlyAWebHomepage)
{
    // Captured by reference and atomic, so the test can switch the outcome between checks even if
    // onCheck runs on another thread.
    std::atomic<bool> fail = false;
    fakes.updates->onCheck = [&](const auto &, const auto &) {
        if (fail)
            throw std::runtime_error("offline");
        return std::vector{candidate("Editor", "https://editor.example.com"),
                           candidate("Tool", "file:///tmp/x.desktop"),
                           candidate("Plain", std::nullopt)};
    };
    const auto state = makeEnvironment();
    FakePlatformServices platform;
    AppUpdaterView view(*state, platform);
    // Building the view starts no check by itself; a running first check would show as busy.
    EXPECT_EQ(view.shownContent(), AppUpdaterContent::notChecked);
    EXPECT_EQ(view.findChild<QPushButton *>("checkButton")->text(), "Check for Updates");

    QTest::mouseClick(view.findChild<QPushButton *>("checkButton"), Qt::LeftButton);
    // Relies on the click having marked the check as running before it returns. Otherwise this
    // condition would hold at once and the next lines would read the old screen.
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !state->isCheckingForAppUpdates(); }));
    EXPECT_EQ(view.shownContent(), AppUpdaterContent::candidates);
    EXPECT_EQ(view.findChild<QLabel *>("countLine")->text(), "3 updates available");
    const auto views = view.findChildren<QPushButton *>("viewButton");
    // An assertion, not an expectation, because views.front() below needs an element.
    ASSERT_EQ(views.size(), 1) << "only a web homepage gets a button";
    views.front()->click();
    EXPECT_EQ(platform.openedUrls, std::vector<QString>{"https://editor.example.com"});

    fail = true;
    // The second check throws. The three candidates from the first check stay, and the button
    // reads "Recheck" because that earlier result still counts.
    QTest::mouseClick(view.findChild<QPushButton *>("checkButton"), Qt::LeftButton);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !state->isCheckingForAppUpdates(); }));
    EXPECT_EQ(view.shownContent(), AppUpdaterContent::candidates) << "a failed check keeps them";
    EXPECT_EQ(view.findChild<QPushButton *>("checkButton")->text(), "Recheck");
    // The same pointer is read again after the next check, so the view has to hide and show this
    // one label, not rebuild it.
    const QLabel *warning = view.findChild<QLabel *>("warningLine");
    // This test never shows the view, so isVisible() would be false for every child; isHidden()
    // reports the label's own flag.
    EXPECT_FALSE(warning->isHidden());
    EXPECT_EQ(warning->text(), "The update check could not be completed.");
    EXPECT_EQ(warning->palette().color(QPalette::WindowText),
              SorrelDesignSystem::SRColor::warning.resolve());

    fail = false;
    QTest::mouseClick(view.findChild<QPushButton *>("checkButton"), Qt::LeftButton);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !state->isCheckingForAppUpdates(); }));
    EXPECT_TRUE(warning->isHidden()) << "a check that succeeds clears the failure";
}

// A homepage that no browser could open passed in silence.
TEST_F(AppUpdaterViewTest, AViewThatOpensNothingGivesTheAddress)
{
    fakes.updates->onCheck = [](const auto &, const auto &) {
        return std::vector{candidate("Editor", "https://editor.example.com/releases")};
    };
    const auto state = makeEnvironment();
    FakePlatformServices platform;
    // The click on View still reaches the platform, which now reports failure, and the view has to
    // act on that answer.
    platform.urlOpenSucceeds = false;
    AppUpdaterView view(*state, platform);
    view.resize(960, 640);
    view.show();
    QTest::mouseClick(view.findChild<QPushButton *>("checkButton"), Qt::LeftButton);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !state->isCheckingForAppUpdates(); }));
    view.findChild<QPushButton *>("viewButton")->click();
    // The alert carries the full address with its path, so the user can still open it by hand.
    ScreenTesting::expectLinkFailureAlert(view, "Couldn't open the web page",
                                          "https://editor.example.com/releases");
}

// Offline, the button seemed dead: a failed first check showed "Not checked yet" again.
TEST_F(AppUpdaterViewTest, AFailedFirstCheckSaysSoInTheWarningColour)
{
    // The return type is spelled out because the body only throws: it would otherwise be deduced
    // as void, which cannot stand in for a callback that returns candidates.
    fakes.updates->onCheck = [](const auto &, const auto &) -> std::vector<AppUpdateCandidate> {
        throw std::runtime_error("offline");
    };
    const auto state = makeEnvironment();
    FakePlatformServices platform;
    AppUpdaterView view(*state, platform);
    QTest::mouseClick(view.findChild<QPushButton *>("checkButton"), Qt::LeftButton);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !state->isCheckingForAppUpdates(); }));
    // With no candidates to keep, the failure takes the place of the list and is shown in
    // emptyText, not in the warning line.
    EXPECT_EQ(view.shownContent(), AppUpdaterContent::checkFailed);
    const QLabel *text = view.findChild<QLabel *>("emptyText");
    EXPECT_EQ(text->text(), "The update check could not be completed.");
    EXPECT_EQ(text->palette().color(QPalette::WindowText),
              SorrelDesignSystem::SRColor::warning.resolve());
    // A failed check is not a result, so the button does not change to "Recheck".
    EXPECT_EQ(view.findChild<QPushButton *>("checkButton")->text(), "Check for Updates");
}
