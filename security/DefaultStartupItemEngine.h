#pragma once

#include "core/StartupItemEngine.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace SorrelSecurity {

// Lists the launchd property lists of the user's launch-agents folder and of the machine-wide
// launch-agents and launch-daemons folders, tells which labels are loaded, and loads or unloads
// the user's own agents through the launch-control tool. Immutable; every call lists afresh.
class DefaultStartupItemEngine final : public SorrelCore::StartupItemEngine
{
public:
    // The labels launchd has loaded now; none when that cannot be learnt (no launch-control
    // tool to ask). Callable from any thread.
    using LoadedLabelsProvider = std::function<std::optional<std::set<std::string>>()>;
    // Runs the launch-control tool (absolute path, arguments) and returns its exit status, -1
    // when it cannot be started. Callable from any thread.
    using LaunchctlRunner =
        std::function<int(const std::string &path, const std::vector<std::string> &arguments)>;

    // `userAgentsDirectory` defaults to the home folder's "Library/LaunchAgents".
    explicit DefaultStartupItemEngine(
        std::optional<std::filesystem::path> userAgentsDirectory = {},
        std::filesystem::path libraryAgentsDirectory = "/Library/LaunchAgents",
        std::filesystem::path libraryDaemonsDirectory = "/Library/LaunchDaemons",
        LoadedLabelsProvider loadedLabelsProvider = launchctlLoadedLabels,
        LaunchctlRunner launchctlRunner = runLaunchctl);

    using SorrelCore::StartupItemEngine::listItems;

    // The user's agents, then the machine-wide agents, then the daemons, each folder in listing
    // order. Entries whose extension is not "plist" (in any letter case), that cannot be read
    // or parsed, or that have no text "Label" are skipped. Progress after every visible entry,
    // read or skipped: the running count, the number of visible entries of the three folders,
    // the entry's file name. An item's isEnabled is none when the loaded labels could not be
    // learnt. Never fails.
    std::vector<SorrelCore::StartupItem>
    listItems(const SorrelCore::OperationProgressCallback &progress) const override;

    // Loads ("bootstrap gui/<uid> <path>") or unloads ("bootout gui/<uid>/<label>") a job of
    // the user's own agents folder. Throws requiresAdminPrivileges, running nothing, for an item
    // whose property list is not a direct child of that folder (whatever the item says of
    // itself), launchctlUnavailable when the tool cannot be started (the runner's -1), and
    // launchctlFailed("launchctl exited with code <n>") for any other non-zero status.
    void setEnabled(const SorrelCore::StartupItem &item, bool enabled) const override;

    // Whether the user may switch the job of a property list: true only for a direct child of
    // the user's agents folder, judged on the lexically normalised paths.
    bool isUserManageablePath(const std::filesystem::path &propertyList) const;

    // The default loaded-label provider: the labels of "/bin/launchctl list"; none when the tool
    // cannot be started or does not end with status 0, so that no job is taken for unloaded.
    static std::optional<std::set<std::string>> launchctlLoadedLabels();
    // The labels of a launch-control listing: its lines after the header, split at tabs (empty
    // fields dropped); the third field of each line with at least three.
    static std::set<std::string> parseLoadedLabels(const std::string &listing);
    // The default runner: the tool's exit status, -1 when it cannot be started. Its output is
    // read and dropped.
    static int runLaunchctl(const std::string &path, const std::vector<std::string> &arguments);
    // The standard output of a tool (standard error dropped) as UTF-8 text, the empty text when
    // it prints anything but UTF-8; none when it cannot be started or does not end with status 0.
    static std::optional<std::string> captureOutput(const std::string &path,
                                                    const std::vector<std::string> &arguments);

    const std::filesystem::path &userAgentsDirectory() const { return m_userAgentsDirectory; }

private:
    struct Folder
    {
        const std::filesystem::path &path;
        SorrelCore::StartupItemKind kind;
        bool isUserManageable;
    };

    std::filesystem::path m_userAgentsDirectory;
    std::filesystem::path m_libraryAgentsDirectory;
    std::filesystem::path m_libraryDaemonsDirectory;
    LoadedLabelsProvider m_loadedLabelsProvider;
    LaunchctlRunner m_launchctlRunner;
};

} // namespace SorrelSecurity
