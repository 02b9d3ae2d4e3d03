#include "security/DefaultStartupItemEngine.h"

#include "platform/FileFacts.h"
#include "platform/PropertyList.h"
#include "security/tests/support/Fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace SorrelSecurity {
namespace {

using SorrelCore::StartupItem;
using SorrelCore::StartupItemEngineError;
using SorrelCore::StartupItemKind;
using SorrelSecurityTests::ProgressLog;
using SorrelSecurityTests::TempFolder;
using SorrelSecurityTests::writeFile;

void writeJob(const std::filesystem::path &path, const nlohmann::json &job, bool binary)
{
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(SorrelPlatform::writePropertyList(job, path, binary)) << path;
}

std::optional<std::set<std::string>> noLabels()
{
    return std::set<std::string>{};
}

// Records every launch-control call and answers with a fixed status.
struct RecordingRunner
{
    int status = 0;
    std::vector<std::pair<std::string, std::vector<std::string>>> calls;

    DefaultStartupItemEngine::LaunchctlRunner runner()
    {
        return [this](const std::string &path, const std::vector<std::string> &arguments) {
            calls.emplace_back(path, arguments);
            return status;
        };
    }
};

TEST(StartupItemEngineTest, ListsTheJobsOfTheThreeFoldersInOrder)
{
    TempFolder temp;
    const auto user = temp.path() / "home/Library/LaunchAgents";
    const auto agents = temp.path() / "Library/LaunchAgents"; // never created
    const auto daemons = temp.path() / "Library/LaunchDaemons";
    writeJob(user / "a.plist", {{"Label", "a"}, {"Program", "/opt/a/run"}}, false);
    writeJob(user / "B.PLIST", {{"Label", "b"}, {"ProgramArguments", {"/bin/tool", "-x"}}}, true);
    writeJob(user / "both.plist",
             {{"Label", "both"}, {"Program", "/p"}, {"ProgramArguments", {"/q"}}}, true);
    writeJob(user / "empty-args.plist",
             {{"Label", "empty"}, {"ProgramArguments", nlohmann::json::array()}}, false);
    writeJob(user / "mixed-args.plist",
             {{"Label", "mixed"}, {"Program", 7}, {"ProgramArguments", {1, "/x"}}}, false);
    writeJob(user / "nolabel.plist", {{"Program", "/x"}}, false);
    writeJob(user / "number-label.plist", {{"Label", 3}}, false);
    writeJob(user / "array.plist", nlohmann::json::array({"Label", "x"}), false);
    writeJob(user / "old.plist.bak", {{"Label", "old"}}, false);
    writeJob(user / ".hidden.plist", {{"Label", "hidden"}}, false);
    writeFile(user / "notes.txt", "Label");
    writeFile(user / "broken.plist", "<?xml version=\"1.0\"?><plist><dict><key>Label");
    std::filesystem::create_directory(user / "folder.plist");
    ASSERT_EQ(::mkfifo((user / "fifo.plist").c_str(), 0600), 0);
    writeJob(daemons / "d1.plist", {{"Label", "d1"}}, true);
    writeJob(daemons / "d2.plist", {{"Label", "d2"}, {"Program", "/usr/libexec/d2"}}, false);
    const auto mtime = std::filesystem::file_time_type::clock::now() - std::chrono::hours(30);
    std::filesystem::last_write_time(user / "a.plist", mtime);

    const DefaultStartupItemEngine engine(
        user, agents, daemons,
        [] {
            return std::optional<std::set<std::string>>({"a", "d2", "nolabel"});
        },
        RecordingRunner{}.runner());
    ProgressLog log;
    const auto items = engine.listItems(log.callback());

    const struct
    {
        const char *label;
        std::optional<std::string> program;
        StartupItemKind kind;
        bool enabled;
        bool manageable;
    } expected[] = {
        {"b", "/bin/tool", StartupItemKind::launchAgent, false, true},
        {"a", "/opt/a/run", StartupItemKind::launchAgent, true, true},
        {"both", "/p", StartupItemKind::launchAgent, false, true},
        {"empty", std::nullopt, StartupItemKind::launchAgent, false, true},
        {"mixed", std::nullopt, StartupItemKind::launchAgent, false, true},
        {"d1", std::nullopt, StartupItemKind::launchDaemon, false, false},
        {"d2", "/usr/libexec/d2", StartupItemKind::launchDaemon, true, false},
    };
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto &item = items[i];
        const auto &want = expected[i];
        EXPECT_EQ(item.label, want.label);
        EXPECT_EQ(item.programPath, want.program) << want.label;
        EXPECT_EQ(item.kind, want.kind) << want.label;
        EXPECT_EQ(item.isEnabled, std::optional<bool>(want.enabled)) << want.label;
        EXPECT_EQ(item.isUserManageable, want.manageable) << want.label;
    }
    EXPECT_EQ(items[1].path, user / "a.plist");
    const auto facts = SorrelPlatform::fileFacts(user / "a.plist");
    ASSERT_TRUE(facts && facts->modifiedAt);
    EXPECT_EQ(items[1].discoveredAt, *facts->modifiedAt);
    EXPECT_LT(items[1].discoveredAt, SorrelCore::now() - std::chrono::hours(29));

    // Every visible entry counts, read or skipped; hidden ones do not.
    std::vector<std::string> labels;
    for (const auto &report : log.reports) {
        EXPECT_EQ(report.totalUnits, 15);
        labels.push_back(report.currentItemLabel.value_or(""));
    }
    ASSERT_EQ(log.reports.size(), 15u);
    EXPECT_EQ(log.reports.back().unitsCompleted, 15);
    EXPECT_EQ(labels.front(), "B.PLIST");
    EXPECT_EQ(labels.back(), "d2.plist");
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "notes.txt"), 1);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), ".hidden.plist"), 0);
}

TEST(StartupItemEngineTest, MissingFoldersListNothing)
{
    TempFolder temp;
    int providerCalls = 0;
    const DefaultStartupItemEngine engine(temp.path() / "a", temp.path() / "b", temp.path() / "c",
                                          [&] {
                                              ++providerCalls;
                                              return noLabels();
                                          });
    ProgressLog log;
    EXPECT_TRUE(engine.listItems(log.callback()).empty());
    EXPECT_TRUE(log.reports.empty());
    EXPECT_EQ(providerCalls, 1);
}

TEST(StartupItemEngineTest, LoadedLabelsComeFromTheThirdColumnOfTheListing)
{
    const struct
    {
        const char *name;
        std::string listing;
        std::set<std::string> labels;
    } cases[] = {
        {"nothing printed", "", {}},
        {"header only", "PID\tStatus\tLabel\n", {}},
        {"one job", "PID\tStatus\tLabel\n123\t0\tcom.example.agent\n", {"com.example.agent"}},
        {"labels keep their spaces, short lines are ignored",
         "PID\tStatus\tLabel\n-\t0\tlabel with space\n5\t0\n\n-\t\t78\tcom.x\n",
         {"label with space", "com.x"}},
        {"blank lines before the header", "\n\nPID\tStatus\tLabel\n1\t0\ta\textra\n", {"a"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DefaultStartupItemEngine::parseLoadedLabels(c.listing), c.labels) << c.name;
}

TEST(StartupItemEngineTest, OnlyTheUsersOwnAgentsCanBeSwitched)
{
    TempFolder temp;
    const auto user = temp.path() / "Library/LaunchAgents";
    const std::string domain = "gui/" + std::to_string(::getuid());
    const auto item = [&](std::filesystem::path path, bool manageable) {
        StartupItem result;
        result.label = "com.example.agent";
        result.path = std::move(path);
        result.isUserManageable = manageable;
        return result;
    };
    using Calls = std::vector<std::pair<std::string, std::vector<std::string>>>;
    const struct
    {
        const char *name;
        StartupItem item;
        bool enable;
        int status;
        std::optional<StartupItemEngineError> error;
        Calls calls;
    } cases[] = {
        {"disable",
         item(user / "agent.plist", true),
         false,
         0,
         std::nullopt,
         {{"/bin/launchctl", {"bootout", domain + "/com.example.agent"}}}},
        {"enable",
         item(user / "agent.plist", true),
         true,
         0,
         std::nullopt,
         {{"/bin/launchctl", {"bootstrap", domain, (user / "agent.plist").native()}}}},
        {"enable through a redundant path",
         item(user / "./sub/../agent.plist", true),
         true,
         0,
         std::nullopt,
         {{"/bin/launchctl", {"bootstrap", domain, (user / "agent.plist").native()}}}},
        {"tool failure",
         item(user / "agent.plist", true),
         true,
         5,
         StartupItemEngineError::launchctlFailed("launchctl exited with code 5"),
         {{"/bin/launchctl", {"bootstrap", domain, (user / "agent.plist").native()}}}},
        {"tool that could not start",
         item(user / "agent.plist", true),
         false,
         -1,
         StartupItemEngineError::launchctlUnavailable(),
         {{"/bin/launchctl", {"bootout", domain + "/com.example.agent"}}}},
        {"machine-wide daemon",
         item("/Library/LaunchDaemons/x.plist", false),
         true,
         0,
         StartupItemEngineError::requiresAdminPrivileges(),
         {}},
        {"forged flag on a daemon",
         item("/Library/LaunchDaemons/x.plist", true),
         true,
         0,
         StartupItemEngineError::requiresAdminPrivileges(),
         {}},
        {"climbing out of the folder",
         item(user / "../LaunchDaemons/x.plist", true),
         true,
         0,
         StartupItemEngineError::requiresAdminPrivileges(),
         {}},
        {"inside a subfolder",
         item(user / "sub/x.plist", true),
         false,
         0,
         StartupItemEngineError::requiresAdminPrivileges(),
         {}},
        {"the folder itself",
         item(user, true),
         false,
         0,
         StartupItemEngineError::requiresAdminPrivileges(),
         {}},
        {"own folder but not manageable",
         item(user / "agent.plist", false),
         false,
         0,
         StartupItemEngineError::requiresAdminPrivileges(),
         {}},
        {"relative path",
         item("agent.plist", true),
         false,
         0,
         StartupItemEngineError::requiresAdminPrivileges(),
         {}},
    };
    for (const auto &c : cases) {
        RecordingRunner runner{.status = c.status, .calls = {}};
        const DefaultStartupItemEngine engine(user, "/Library/LaunchAgents",
                                              "/Library/LaunchDaemons", noLabels, runner.runner());
        std::optional<StartupItemEngineError> error;
        try {
            engine.setEnabled(c.item, c.enable);
        } catch (const StartupItemEngineError &thrown) {
            error = thrown;
        }
        EXPECT_EQ(error, c.error) << c.name << ": " << (error ? error->what() : "no error");
        EXPECT_EQ(runner.calls, c.calls) << c.name;
    }
    // A folder written with a closing slash names the same folder.
    RecordingRunner runner;
    const DefaultStartupItemEngine slashed(user.native() + "/", "/a", "/b", noLabels,
                                           runner.runner());
    EXPECT_NO_THROW(slashed.setEnabled(item(user / "agent.plist", true), false));
}

// Without a launch-control tool every job was listed as not loaded, and a switch failed with
// "launchctl exited with code -1", as if the tool had run.
TEST(StartupItemEngineTest, WithoutTheToolTheStatesAreUnknownAndSwitchingIsUnavailable)
{
    TempFolder temp;
    const auto user = temp.path() / "Library/LaunchAgents";
    writeJob(user / "agent.plist", {{"Label", "com.example.agent"}}, false);
    writeJob(temp.path() / "daemons/d.plist", {{"Label", "d"}}, false);
    const auto absent = [] { return std::optional<std::set<std::string>>(); };
    RecordingRunner runner{.status = -1, .calls = {}};
    const DefaultStartupItemEngine engine(user, temp.path() / "agents", temp.path() / "daemons",
                                          absent, runner.runner());
    const auto items = engine.listItems();
    ASSERT_EQ(items.size(), 2u);
    for (const StartupItem &item : items)
        EXPECT_EQ(item.isEnabled, std::nullopt) << item.label;
    for (const bool enable : {true, false}) {
        try {
            engine.setEnabled(items[0], enable);
            ADD_FAILURE() << "switching succeeded without a launch-control tool";
        } catch (const StartupItemEngineError &error) {
            EXPECT_EQ(error, StartupItemEngineError::launchctlUnavailable());
            EXPECT_STREQ(error.what(), "launchctlUnavailable");
        }
    }
    EXPECT_EQ(runner.calls.size(), 2u);
}

TEST(StartupItemEngineTest, TheRealRunnersReportWhatTheToolDid)
{
    EXPECT_EQ(DefaultStartupItemEngine::runLaunchctl("/nonexistent/launchctl", {}), -1);
    EXPECT_EQ(DefaultStartupItemEngine::runLaunchctl("/bin/sh", {"-c", "echo noise; exit 3"}), 3);
    EXPECT_EQ(DefaultStartupItemEngine::runLaunchctl("/bin/sh", {"-c", "exit 0"}), 0);
    // Standard error is dropped, however much of it there is.
    EXPECT_EQ(DefaultStartupItemEngine::captureOutput(
                  "/bin/sh", {"-c", "echo out; head -c 200000 /dev/zero >&2"}),
              "out\n");
    EXPECT_EQ(DefaultStartupItemEngine::captureOutput("/bin/sh", {"-c", "printf '\\377'"}), "");
    // A tool that cannot start, or that fails, gives no listing rather than an empty one.
    EXPECT_EQ(DefaultStartupItemEngine::captureOutput("/nonexistent/tool", {}), std::nullopt);
    EXPECT_EQ(DefaultStartupItemEngine::captureOutput("/bin/sh", {"-c", "echo partial; exit 1"}),
              std::nullopt);

    if (std::filesystem::exists("/bin/launchctl"))
        GTEST_SKIP() << "this system has a launch-control tool";
    // Without the tool nothing is known to be loaded or not, and switching is not available.
    EXPECT_EQ(DefaultStartupItemEngine::launchctlLoadedLabels(), std::nullopt);
    TempFolder temp;
    const DefaultStartupItemEngine engine(temp.path());
    StartupItem item;
    item.label = "com.example.agent";
    item.path = temp.path() / "agent.plist";
    item.isUserManageable = true;
    try {
        engine.setEnabled(item, true);
        ADD_FAILURE() << "enabling succeeded without a launch-control tool";
    } catch (const StartupItemEngineError &error) {
        EXPECT_EQ(error, StartupItemEngineError::launchctlUnavailable());
    }
}

} // namespace
} // namespace SorrelSecurity
