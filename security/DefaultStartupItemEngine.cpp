#include "security/DefaultStartupItemEngine.h"

#include "platform/DirectoryWalker.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "platform/PropertyList.h"
#include "security/ToolText.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>

namespace SorrelSecurity {
namespace {

using SorrelCore::StartupItem;
using SorrelCore::StartupItemKind;

constexpr const char *launchctlPath = "/bin/launchctl";
// Property lists of launch jobs are a few kilobytes; anything much larger is not one.
constexpr std::size_t propertyListCap = 4 * 1024 * 1024;

bool hasPlistExtension(const std::string &name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "plist";
}

// The "Program" text, else the first of a non-empty "ProgramArguments" list of texts.
std::optional<std::string> programPathOf(const nlohmann::json &job)
{
    if (const auto it = job.find("Program"); it != job.end() && it->is_string())
        return it->get<std::string>();
    const auto it = job.find("ProgramArguments");
    if (it == job.end() || !it->is_array() || it->empty() ||
        !std::all_of(it->begin(), it->end(), [](const auto &e) { return e.is_string(); }))
        return std::nullopt;
    return it->front().template get<std::string>();
}

} // namespace

DefaultStartupItemEngine::DefaultStartupItemEngine(
    std::optional<std::filesystem::path> userAgentsDirectory,
    std::filesystem::path libraryAgentsDirectory, std::filesystem::path libraryDaemonsDirectory,
    LoadedLabelsProvider loadedLabelsProvider, LaunchctlRunner launchctlRunner)
    : m_userAgentsDirectory(userAgentsDirectory
                                ? std::move(*userAgentsDirectory)
                                : SorrelPlatform::homeDirectory() / "Library/LaunchAgents"),
      m_libraryAgentsDirectory(std::move(libraryAgentsDirectory)),
      m_libraryDaemonsDirectory(std::move(libraryDaemonsDirectory)),
      m_loadedLabelsProvider(std::move(loadedLabelsProvider)),
      m_launchctlRunner(std::move(launchctlRunner))
{}

std::vector<StartupItem>
DefaultStartupItemEngine::listItems(const SorrelCore::OperationProgressCallback &progress) const
{
    const std::optional<std::set<std::string>> loaded =
        m_loadedLabelsProvider ? m_loadedLabelsProvider() : std::nullopt;
    const std::array<Folder, 3> folders{{
        {m_userAgentsDirectory, StartupItemKind::launchAgent, true},
        {m_libraryAgentsDirectory, StartupItemKind::launchAgent, false},
        {m_libraryDaemonsDirectory, StartupItemKind::launchDaemon, false},
    }};

    std::int64_t total = 0;
    for (const auto &folder : folders)
        total += static_cast<std::int64_t>(
            SorrelPlatform::listDirectory(folder.path, /*skipHidden=*/true).size());

    std::vector<StartupItem> items;
    std::int64_t examined = 0;
    for (const auto &folder : folders) {
        for (const auto &entry : SorrelPlatform::listDirectory(folder.path, /*skipHidden=*/true)) {
            ++examined;
            const auto job = hasPlistExtension(entry.name)
                                 ? SorrelPlatform::readPropertyList(entry.path, propertyListCap)
                                 : std::nullopt;
            if (job && job->is_object()) {
                if (const auto label = job->find("Label");
                    label != job->end() && label->is_string()) {
                    items.push_back(StartupItem{
                        .kind = folder.kind,
                        .label = label->get<std::string>(),
                        .path = entry.path,
                        .programPath = programPathOf(*job),
                        .isEnabled = loaded ? std::optional<bool>(
                                                  loaded->contains(label->get<std::string>()))
                                            : std::nullopt,
                        .isUserManageable = folder.isUserManageable,
                        .discoveredAt = entry.facts.modifiedAt.value_or(SorrelCore::now())});
                }
            }
            if (progress)
                progress(SorrelCore::OperationProgress{.unitsCompleted = examined,
                                                       .totalUnits = total,
                                                       .currentItemLabel = entry.name});
        }
    }
    return items;
}

bool DefaultStartupItemEngine::isUserManageablePath(const std::filesystem::path &propertyList) const
{
    const auto normalised = propertyList.lexically_normal();
    if (!normalised.is_absolute() || !normalised.has_filename())
        return false;
    const auto name = normalised.filename();
    if (name == "." || name == "..")
        return false;
    auto folder = m_userAgentsDirectory.lexically_normal();
    if (!folder.has_filename()) // a folder written with a trailing "/"
        folder = folder.parent_path();
    return normalised.parent_path() == folder;
}

void DefaultStartupItemEngine::setEnabled(const StartupItem &item, bool enabled) const
{
    // The item's own flag is not enough: a stale or forged item must not reach launchd with a
    // machine-wide job. The path handed on is the normalised one that was judged, so that a
    // ".." behind a symbolic link cannot lead elsewhere.
    if (!item.isUserManageable || !isUserManageablePath(item.path))
        throw SorrelCore::StartupItemEngineError::requiresAdminPrivileges();

    const std::string domain = "gui/" + std::to_string(::getuid());
    const std::vector<std::string> arguments =
        enabled
            ? std::vector<std::string>{"bootstrap", domain, item.path.lexically_normal().native()}
            : std::vector<std::string>{"bootout", domain + "/" + item.label};
    const int status = m_launchctlRunner ? m_launchctlRunner(launchctlPath, arguments) : -1;
    // A tool that never ran has no exit code to report: this system cannot load jobs at all.
    if (status == -1)
        throw SorrelCore::StartupItemEngineError::launchctlUnavailable();
    if (status != 0)
        throw SorrelCore::StartupItemEngineError::launchctlFailed("launchctl exited with code " +
                                                                  std::to_string(status));
}

std::optional<std::set<std::string>> DefaultStartupItemEngine::launchctlLoadedLabels()
{
    const std::optional<std::string> listing = captureOutput(launchctlPath, {"list"});
    if (!listing)
        return std::nullopt;
    return parseLoadedLabels(*listing);
}

std::set<std::string> DefaultStartupItemEngine::parseLoadedLabels(const std::string &listing)
{
    std::set<std::string> labels;
    std::istringstream lines(listing);
    std::string line;
    bool header = true;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        if (std::exchange(header, false))
            continue;
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '\t')) {
            if (!field.empty())
                fields.push_back(field);
        }
        if (fields.size() >= 3)
            labels.insert(fields[2]);
    }
    return labels;
}

int DefaultStartupItemEngine::runLaunchctl(const std::string &path,
                                           const std::vector<std::string> &arguments)
{
    const auto result = SorrelPlatform::runProcess(path, arguments);
    return result.started ? result.status : -1;
}

std::optional<std::string>
DefaultStartupItemEngine::captureOutput(const std::string &path,
                                        const std::vector<std::string> &arguments)
{
    const auto result = SorrelPlatform::runProcess(
        path, arguments,
        SorrelPlatform::ProcessOptions{.capture = SorrelPlatform::OutputCapture::standardOutputOnly,
                                       .timeout = std::nullopt});
    if (!result.started || result.status != 0)
        return std::nullopt;
    return utf8OrEmpty(result.output);
}

} // namespace SorrelSecurity
