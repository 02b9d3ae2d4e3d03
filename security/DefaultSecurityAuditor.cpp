#include "security/DefaultSecurityAuditor.h"

#include "core/TimeBoundedExecution.h"
#include "platform/FileFacts.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "platform/SecurityTools.h"
#include "security/SecurityFindings.h"
#include "security/ToolText.h"

#include <chrono>
#include <sstream>

namespace SorrelSecurity {
namespace {

using SorrelCore::SecurityCheckArea;
using SorrelCore::SecuritySeverity;

constexpr double settingToolLimitSeconds = 5.0;
constexpr double softwareUpdateLimitSeconds = 45.0;

// One of the three setting checks that ask a tool and look for a marker in its answer.
struct SettingCheck
{
    const char *tool;
    const char *argument;
    const char *marker;
    SecurityCheckArea area;
    SecuritySeverity severity;
    const char *title;
    const char *explanation;
    const char *recommendedFix;
};

const SettingCheck gatekeeper{
    "/usr/sbin/spctl",
    "--status",
    "assessments enabled",
    SecurityCheckArea::gatekeeper,
    SecuritySeverity::high,
    "Gatekeeper is disabled",
    "Gatekeeper checks that apps are signed by an identified developer before they run. With it "
    "off, macOS won't warn you before running unsigned or unnotarized software.",
    "Open Terminal and run: sudo spctl --master-enable"};

const SettingCheck fileVault{
    "/usr/bin/fdesetup",
    "status",
    "FileVault is On",
    SecurityCheckArea::fileVault,
    SecuritySeverity::medium,
    "FileVault disk encryption is off",
    "Without FileVault, anyone with physical access to this Mac (e.g. a stolen or lost device) "
    "can read its files by removing the drive or booting from external media.",
    "Open System Settings > Privacy & Security > FileVault to enable encryption."};

const SettingCheck firewall{
    "/usr/libexec/ApplicationFirewall/socketfilterfw",
    "--getglobalstate",
    "enabled",
    SecurityCheckArea::firewall,
    SecuritySeverity::medium,
    "Firewall is disabled",
    "The application firewall blocks unsolicited incoming network connections. With it off, any "
    "app listening on a network port is reachable from other devices on the same network.",
    "Open System Settings > Network > Firewall to enable it."};

DefaultSecurityAuditor::Findings
runSettingCheck(const SettingCheck &check, const DefaultSecurityAuditor::CommandRunner &runner,
                SorrelCore::Timestamp at)
{
    const auto answer = runner ? runner(check.tool, {check.argument}) : std::nullopt;
    if (!answer || answer->find(check.marker) != std::string::npos)
        return {};
    return {securityFinding(check.area, check.title, check.severity, check.explanation,
                            trimmedWhitespaceAndNewlines(*answer), check.recommendedFix, at)};
}

// The labels of a software-update listing: the lines that begin "* Label:" once their
// horizontal white space is trimmed, without every "* Label: " in them.
std::vector<std::string> updateLabels(const std::string &listing)
{
    std::vector<std::string> labels;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        std::string piece = trimmedHorizontalWhitespace(line);
        if (!piece.starts_with("* Label:"))
            continue;
        static constexpr std::string_view prefix = "* Label: ";
        for (auto at = piece.find(prefix); at != std::string::npos; at = piece.find(prefix, at))
            piece.erase(at, prefix.size());
        labels.push_back(std::move(piece));
    }
    return labels;
}

} // namespace

DefaultSecurityAuditor::DefaultSecurityAuditor(std::optional<std::filesystem::path> homeDirectory,
                                               CommandRunner commandRunner,
                                               SoftwareUpdateRunner softwareUpdateRunner,
                                               std::optional<std::string> xprotectBundlePath)
    : m_homeDirectory(homeDirectory ? std::move(*homeDirectory) : SorrelPlatform::homeDirectory()),
      m_commandRunner(std::move(commandRunner)),
      m_softwareUpdateRunner(std::move(softwareUpdateRunner)),
      m_xprotectBundlePath(std::move(xprotectBundlePath))
{}

std::vector<SorrelCore::SecurityFinding>
DefaultSecurityAuditor::audit(const std::vector<SorrelCore::InstalledApp> &installedApps,
                              const SorrelCore::OperationProgressCallback &progress) const
{
    const auto at = SorrelCore::now();
    const std::vector<std::pair<const char *, std::function<Findings()>>> checks{
        {"Gatekeeper", [&] { return checkGatekeeper(at); }},
        {"FileVault", [&] { return checkFileVault(at); }},
        {"Firewall", [&] { return checkFirewall(at); }},
        {"XProtect", [&] { return checkXProtect(at); }},
        {"macOS updates", [&] { return checkSoftwareUpdates(at); }},
        {"App signing", [&] { return checkAppSignatures(installedApps, at); }},
        {"SSH key permissions", [&] { return checkSSHKeyPermissions(at); }},
        {"Shell startup files", [&] { return checkShellStartupFiles(at); }},
    };

    Findings findings;
    std::int64_t done = 0;
    for (const auto &[label, check] : checks) {
        auto found = check();
        findings.insert(findings.end(), std::make_move_iterator(found.begin()),
                        std::make_move_iterator(found.end()));
        if (progress)
            progress(SorrelCore::OperationProgress{.unitsCompleted = ++done,
                                                   .totalUnits =
                                                       static_cast<std::int64_t>(checks.size()),
                                                   .currentItemLabel = label});
    }
    return findings;
}

DefaultSecurityAuditor::Findings
DefaultSecurityAuditor::checkGatekeeper(SorrelCore::Timestamp at) const
{
    return runSettingCheck(gatekeeper, m_commandRunner, at);
}

DefaultSecurityAuditor::Findings
DefaultSecurityAuditor::checkFileVault(SorrelCore::Timestamp at) const
{
    return runSettingCheck(fileVault, m_commandRunner, at);
}

DefaultSecurityAuditor::Findings
DefaultSecurityAuditor::checkFirewall(SorrelCore::Timestamp at) const
{
    return runSettingCheck(firewall, m_commandRunner, at);
}

DefaultSecurityAuditor::Findings
DefaultSecurityAuditor::checkXProtect(SorrelCore::Timestamp at) const
{
    if (!m_xprotectBundlePath || SorrelPlatform::fileFactsFollowingLinks(*m_xprotectBundlePath))
        return {};
    return {securityFinding(
        SecurityCheckArea::xprotect, "XProtect not found at its expected location",
        SecuritySeverity::medium,
        "XProtect is Apple's built-in malware signature scanner, bundled with macOS. Its absence "
        "at the standard path is unusual and worth investigating \u2014 it may indicate a "
        "non-standard macOS installation.",
        "Expected bundle not found at " + *m_xprotectBundlePath,
        "Verify this Mac's macOS installation is genuine and up to date via Software Update.", at)};
}

DefaultSecurityAuditor::Findings
DefaultSecurityAuditor::checkSoftwareUpdates(SorrelCore::Timestamp at) const
{
    const auto listing = m_softwareUpdateRunner ? m_softwareUpdateRunner() : std::nullopt;
    if (!listing || listing->find("No new software available") != std::string::npos)
        return {};
    const auto labels = updateLabels(*listing);
    if (labels.empty())
        return {};
    std::string evidence;
    for (const auto &label : labels)
        evidence += (evidence.empty() ? "" : ", ") + label;
    return {securityFinding(
        SecurityCheckArea::macOSUpdate, "macOS software updates available",
        SecuritySeverity::medium,
        "Apple has released updates for this Mac. Software updates often include security fixes, "
        "not just new features.",
        evidence, "Open System Settings > General > Software Update, or run: softwareupdate -i -a",
        at)};
}

namespace {

const std::string softwareUpdateTool = "/usr/sbin/softwareupdate";
const std::vector<std::string> softwareUpdateListing = {"-l"};

// What a tool printed, as UTF-8 (empty when it could not start); nullopt when `limit` passed
// first and the runner killed its process group.
std::optional<std::string> runTool(const std::string &path,
                                   const std::vector<std::string> &arguments,
                                   std::optional<std::chrono::milliseconds> limit)
{
    auto result = SorrelPlatform::runProcess(path, arguments, {.timeout = limit});
    if (result.timedOut)
        return std::nullopt;
    return result.started ? utf8OrEmpty(std::move(result.output)) : std::string();
}

} // namespace

std::string DefaultSecurityAuditor::runCommand(const std::string &path,
                                               const std::vector<std::string> &arguments)
{
    return runTool(path, arguments, std::nullopt).value_or(std::string());
}

std::string DefaultSecurityAuditor::runSoftwareUpdateList()
{
    return runCommand(softwareUpdateTool, softwareUpdateListing);
}

std::optional<std::string> DefaultSecurityAuditor::runCommandWithin(
    const std::string &path, const std::vector<std::string> &arguments, double limitSeconds)
{
    return runTool(path, arguments,
                   std::chrono::duration_cast<std::chrono::milliseconds>(
                       SorrelCore::TimeBoundedExecution::limitDuration(limitSeconds)));
}

std::optional<std::string>
DefaultSecurityAuditor::defaultCommandRunner(const std::string &path,
                                             const std::vector<std::string> &arguments)
{
    return runCommandWithin(path, arguments, settingToolLimitSeconds);
}

std::optional<std::string> DefaultSecurityAuditor::defaultSoftwareUpdateRunner()
{
    return runCommandWithin(softwareUpdateTool, softwareUpdateListing, softwareUpdateLimitSeconds);
}

DefaultSecurityAuditor::CommandRunner DefaultSecurityAuditor::systemCommandRunner()
{
#ifdef __APPLE__
    return defaultCommandRunner;
#else
    return SorrelPlatform::securityToolStandIn;
#endif
}

DefaultSecurityAuditor::SoftwareUpdateRunner DefaultSecurityAuditor::systemSoftwareUpdateRunner()
{
#ifdef __APPLE__
    return defaultSoftwareUpdateRunner;
#else
    // No system-update listing that answers in the terms of this check exists here.
    return []() -> std::optional<std::string> { return std::nullopt; };
#endif
}

std::optional<std::string> DefaultSecurityAuditor::systemXProtectBundlePath()
{
    const auto path = SorrelPlatform::malwareSignatureBundlePath();
    return path ? std::optional(path->native()) : std::nullopt;
}

} // namespace SorrelSecurity
