/*
 * Checks the screen that lists startup items with a switch or an admin hint, from its sorting and
 * text functions up to the real engine working on property lists in a temporary home. Building the
 * view starts a load unless the environment already holds a list. A click on a switch goes through
 * the environment to the engine; success brings a changed state, while an error brings an alert
 * and leaves the old state. The last test also supplies its own launch-control callbacks, so its
 * outcome does not depend on a tool on the host.
 */
#include "SorrelApp/screens/StartupItemsView.h"

#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "core/StartupItem.h"
#include "core/StartupItemEngineError.h"
#include "security/DefaultStartupItemEngine.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <optional>
#include <set>

using namespace SorrelApp;
using SorrelCore::StartupItem;
using SorrelCore::StartupItemEngineError;
using SorrelCore::StartupItemKind;

namespace {

// An item's state can also be unset, meaning unknown, but this helper sets it to true or false.
// The path is just text; no file is made.
StartupItem item(const char *label, bool manageable = true, bool enabled = false,
                 StartupItemKind kind = StartupItemKind::launchAgent)
{
    StartupItem result;
    result.kind = kind;
    result.label = label;
    result.path = std::string("/tmp/agents/") + label + ".plist";
    result.isEnabled = enabled;
    result.isUserManageable = manageable;
    return result;
}

} // namespace

TEST(StartupItemsTexts, OrderCountsBadgesAndMessages)
{
    std::vector<std::string> labels;
    // Capitals sort before small letters, as by character code: A, B, a, b. An order that ignored
    // case would put A.agent and a.agent side by side. The labels go in out of order so the sort
    // has something to do.
    for (const StartupItem &i : StartupItems::sortedItems(
             {item("b.agent"), item("B.agent"), item("a.agent"), item("A.agent")}))
        labels.push_back(i.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"A.agent", "B.agent", "a.agent", "b.agent"}));

    using enum StartupItemsContent;
    // The first flag wins: once there is a list, a new load keeps the items up rather than showing
    // the busy content.
    EXPECT_EQ(StartupItems::content(false, false), notScanned);
    EXPECT_EQ(StartupItems::content(false, true), busy);
    EXPECT_EQ(StartupItems::content(true, true), items);
    EXPECT_EQ(scanButtonText(true, true), "Scanning…");
    EXPECT_EQ(scanButtonText(false, true), "Rescan");
    EXPECT_EQ(scanButtonText(false, false), "Scan");
    EXPECT_EQ(StartupItems::countLine(0), "");
    EXPECT_EQ(StartupItems::countLine(1), "1 items");
    EXPECT_EQ(StartupItems::kindBadge(StartupItemKind::launchAgent), "AGENT");
    EXPECT_EQ(StartupItems::kindBadge(StartupItemKind::launchDaemon), "DAEMON");
    // An unset state is a case of its own and must not fall in with false: it reads Unknown and
    // leaves the switch partly checked.
    const struct
    {
        std::optional<bool> isEnabled;
        const char *text;
        Qt::CheckState switchState;
    } states[] = {
        {true, "Enabled", Qt::Checked},
        {false, "Disabled", Qt::Unchecked},
        {std::nullopt, "Unknown", Qt::PartiallyChecked},
    };
    for (const auto &state : states) {
        EXPECT_EQ(StartupItems::stateText(state.isEnabled), state.text) << state.text;
        EXPECT_EQ(StartupItems::switchState(state.isEnabled), state.switchState) << state.text;
    }
    // The label leads each message so the user can tell which item failed. A launchctl failure
    // keeps its detail in quotes, while a system without the tool gets a plain sentence.
    EXPECT_EQ(
        StartupItems::failureMessage("com.x", StartupItemEngineError::requiresAdminPrivileges()),
        "com.x: requiresAdminPrivileges");
    EXPECT_EQ(StartupItems::failureMessage(
                  "com.x", StartupItemEngineError::launchctlFailed("launchctl exited with code 5")),
              "com.x: launchctlFailed(\"launchctl exited with code 5\")");
    EXPECT_EQ(StartupItems::failureMessage("com.x", StartupItemEngineError::launchctlUnavailable()),
              "com.x: Loading and unloading startup items is not available on this system.");
}

using StartupItemsViewTest = StateTesting::StateTest;

TEST_F(StartupItemsViewTest, RowsShowSwitchesOrAdminHintsAndAFailedSwitchAlerts)
{
    StateTesting::Gate gate;
    // The daemon comes first here and second on the screen, which shows that the order is not
    // simply the engine's. It is not manageable, so it gets a hint instead of a switch.
    fakes.startupItems->onList = [](const auto &) {
        return std::vector{item("com.example.daemon", false, true, StartupItemKind::launchDaemon),
                           item("com.example.agent")};
    };
    fakes.startupItems->onSetEnabled = [&](const StartupItem &, bool) {
        gate.pass();
        throw StartupItemEngineError::launchctlFailed("launchctl exited with code 5");
    };
    const auto state = makeEnvironment();
    StartupItemsView view(*state);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !state->startupItems().empty(); }));
    EXPECT_EQ(view.shownLabels(), (QStringList{"com.example.agent", "com.example.daemon"}));
    EXPECT_EQ(view.findChild<QLabel *>("countLine")->text(), "2 items");

    const auto switches = view.findChildren<QCheckBox *>("enabledSwitch");
    ASSERT_EQ(switches.size(), 1) << "only the user's own item has a switch";
    EXPECT_EQ(switches.front()->accessibleName(), "com.example.agent enabled");
    ASSERT_EQ(view.findChildren<QLabel *>("adminHint").size(), 1);
    EXPECT_EQ(view.findChild<QLabel *>("stateText")->text(), "Enabled");

    switches.front()->click();
    ASSERT_TRUE(gate.waitForArrivals());
    // Looked up again rather than kept, so the checks hold whether or not the rows were rebuilt
    // since the click.
    const auto waiting = view.findChildren<QCheckBox *>("enabledSwitch");
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_FALSE(waiting.front()->isEnabled()) << "one call per switch at a time";
    gate.open();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return view.failureAlert() != nullptr; }));
    EXPECT_EQ(view.failureAlert()->text(), "Couldn't change this item");
    EXPECT_EQ(view.failureAlert()->informativeText(),
              "com.example.agent: launchctlFailed(\"launchctl exited with code 5\")");
    const auto after = view.findChildren<QCheckBox *>("enabledSwitch");
    ASSERT_EQ(after.size(), 1);
    // The click itself checked the box, so the view has to show it unchecked again after the
    // error.
    EXPECT_FALSE(after.front()->isChecked()) << "the old state stays after a failure";
    EXPECT_TRUE(after.front()->isEnabled());
    buttonWithText(*view.failureAlert(), "OK")->click();
    EXPECT_TRUE(StateTesting::waitUntil([&] { return view.failureAlert() == nullptr; }));
}

TEST_F(StartupItemsViewTest, AListLoadedBeforeIsShownWithoutANewLoad)
{
    std::atomic<int> listings = 0;
    fakes.startupItems->onList = [&](const auto &) {
        ++listings;
        return std::vector{item("com.example.agent")};
    };
    const auto state = makeEnvironment();
    // Must come before the view is built, as the view decides on a load at that point.
    state->startupItemListing().setResult({item("com.example.agent")});
    StartupItemsView view(*state);
    EXPECT_EQ(view.shownContent(), StartupItemsContent::items);
    // A load marks the state busy as it starts, before any event is handled.
    EXPECT_FALSE(state->isLoadingStartupItems()) << "a new load was started";
    // A count of zero alone could come from a load that has started but not yet reached the
    // engine, which is why the busy flag is checked too.
    EXPECT_EQ(listings.load(), 0);
}

TEST_F(StartupItemsViewTest, TheRealEngineListsAUserLaunchAgent)
{
    SorrelTesting::writeFile(home.home() / "Library" / "LaunchAgents" / "com.example.sync.plist",
                             R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Label</key><string>com.example.sync</string>
<key>Program</key><string>/opt/sync/bin/syncd</string></dict></plist>)");
    AppEnvironment::Dependencies deps = dependencies();
    // The two none folders are not created, so the list can hold just the agent written above. The
    // first argument, left unset, lets the engine find it under the test's home.
    deps.startupItemEngine = std::make_shared<SorrelSecurity::DefaultStartupItemEngine>(
        std::nullopt, home.path() / "none", home.path() / "none");
    const auto state = makeEnvironment(std::move(deps));
    StartupItemsView view(*state);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !state->isLoadingStartupItems(); }));
    EXPECT_EQ(view.shownLabels(), QStringList{"com.example.sync"});
}

// Without a launch-control tool every item read "Disabled" and a switch failed with the text
// launchctlFailed("launchctl exited with code -1").
TEST_F(StartupItemsViewTest, OnTheRealEngineTheStateAndSwitchFollowWhetherTheToolIsThere)
{
    const std::filesystem::path agents = home.home() / "Library" / "LaunchAgents";
    SorrelTesting::writeFile(agents / "com.example.sync.plist",
                             R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Label</key><string>com.example.sync</string></dict></plist>)");
    SorrelTesting::writeFile(home.path() / "daemons" / "com.example.d.plist",
                             R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Label</key><string>com.example.d</string></dict></plist>)");
    using Engine = SorrelSecurity::DefaultStartupItemEngine;
    // Without the tool the set of loaded labels is unset, so both items read Unknown, and the
    // click gets -1 and ends in the alert. With it the set starts empty, so the agent is off and
    // the daemon Disabled; the click runs bootstrap, which adds the agent's label, and the switch
    // ends up checked. One text shows in that case, because the agent's known state is told by its
    // switch.
    const struct
    {
        const char *name;
        bool toolThere;
        Qt::CheckState before, after;
        QStringList states; // the state texts shown, top to bottom
        const char *alert;  // the failure alert's message, when the switch fails
    } cases[] = {
        {"no launch-control tool", false, Qt::PartiallyChecked, Qt::PartiallyChecked,
         QStringList{"Unknown", "Unknown"},
         "com.example.sync: Loading and unloading startup items is not available on this "
         "system."},
        {"a working launch-control tool", true, Qt::Unchecked, Qt::Checked, QStringList{"Disabled"},
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both callbacks hold this one set, so what the second adds the first reports at the next
        // listing. A new set for each case keeps them apart.
        auto loaded = std::make_shared<std::set<std::string>>();
        const bool toolThere = c.toolThere;
        AppEnvironment::Dependencies deps = dependencies();
        deps.startupItemEngine = std::make_shared<Engine>(
            std::nullopt, home.path() / "none", home.path() / "daemons",
            [loaded, toolThere]() -> std::optional<std::set<std::string>> {
                if (!toolThere)
                    return std::nullopt;
                return *loaded;
            },
            [loaded, toolThere](const std::string &, const std::vector<std::string> &arguments) {
                if (!toolThere)
                    return -1;
                if (arguments.front() == "bootstrap")
                    loaded->insert("com.example.sync");
                return 0;
            });
        const auto state = makeEnvironment(std::move(deps));
        StartupItemsView view(*state);
        view.show();
        ASSERT_TRUE(StateTesting::waitUntil([&] { return !state->startupItems().empty(); }));
        QStringList shownStates;
        for (const QLabel *label : view.findChildren<QLabel *>("stateText"))
            shownStates.push_back(label->text());
        EXPECT_EQ(shownStates, c.states);

        auto *toggle = view.findChild<QCheckBox *>("enabledSwitch");
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->checkState(), c.before);
        toggle->click();
        if (c.alert) {
            ASSERT_TRUE(StateTesting::waitUntil([&] { return view.failureAlert() != nullptr; }));
            EXPECT_EQ(view.failureAlert()->text(), "Couldn't change this item");
            EXPECT_EQ(view.failureAlert()->informativeText(), c.alert);
            buttonWithText(*view.failureAlert(), "OK")->click();
            ASSERT_TRUE(StateTesting::waitUntil([&] { return view.failureAlert() == nullptr; }));
        } else {
            // Waits for the listed state rather than the box, which the click has already changed
            // by itself.
            ASSERT_TRUE(StateTesting::waitUntil([&] {
                return state->startupItems().front().isEnabled == std::optional<bool>(true);
            }));
            EXPECT_EQ(view.failureAlert(), nullptr);
        }
        toggle = view.findChild<QCheckBox *>("enabledSwitch");
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->checkState(), c.after);
    }
}
