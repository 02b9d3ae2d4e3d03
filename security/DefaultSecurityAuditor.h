#pragma once

#include "core/SecurityAuditor.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace SorrelSecurity {

// The security audit: eight checks run one after another (Gatekeeper, FileVault, the firewall,
// XProtect, pending system updates, application signing, SSH key permissions, shell startup
// files). It never changes the system: every finding has canAutoFix false. Immutable; keeps no
// state between calls. Never fails and has no cancellation point.
class DefaultSecurityAuditor final : public SorrelCore::SecurityAuditor
{
public:
    // Runs a system tool (absolute path, arguments) and returns what it printed; nullopt when no
    // answer came in time. Callable from any thread.
    using CommandRunner = std::function<std::optional<std::string>(
        const std::string &path, const std::vector<std::string> &arguments)>;
    // Lists the pending software updates; nullopt when no answer came in time. Callable from
    // any thread.
    using SoftwareUpdateRunner = std::function<std::optional<std::string>()>;

    // `homeDirectory` defaults to the user's home folder. An absent `xprotectBundlePath` means
    // this system has no such bundle to look for, and the XProtect check raises nothing.
    explicit DefaultSecurityAuditor(
        std::optional<std::filesystem::path> homeDirectory = {},
        CommandRunner commandRunner = systemCommandRunner(),
        SoftwareUpdateRunner softwareUpdateRunner = systemSoftwareUpdateRunner(),
        std::optional<std::string> xprotectBundlePath = systemXProtectBundlePath());

    using SorrelCore::SecurityAuditor::audit;

    // The findings of the eight checks, in check order, all with one discovery time. Progress
    // after each check: n of 8 with the check's label.
    std::vector<SorrelCore::SecurityFinding>
    audit(const std::vector<SorrelCore::InstalledApp> &installedApps,
          const SorrelCore::OperationProgressCallback &progress) const override;

    // The checks on their own, each given the discovery time of its findings.
    using Findings = std::vector<SorrelCore::SecurityFinding>;
    Findings checkGatekeeper(SorrelCore::Timestamp at) const;
    Findings checkFileVault(SorrelCore::Timestamp at) const;
    Findings checkFirewall(SorrelCore::Timestamp at) const;
    Findings checkXProtect(SorrelCore::Timestamp at) const;
    Findings checkSoftwareUpdates(SorrelCore::Timestamp at) const;
    Findings checkAppSignatures(const std::vector<SorrelCore::InstalledApp> &apps,
                                SorrelCore::Timestamp at) const;
    Findings checkSSHKeyPermissions(SorrelCore::Timestamp at) const;
    Findings checkShellStartupFiles(SorrelCore::Timestamp at) const;

    // What a tool printed on standard output and standard error together, as UTF-8; the empty
    // text when it cannot be started or prints anything but UTF-8. No time limit.
    static std::string runCommand(const std::string &path,
                                  const std::vector<std::string> &arguments);
    // runCommand of "/usr/sbin/softwareupdate -l".
    static std::string runSoftwareUpdateList();
    // runCommand under a time limit: nullopt when the limit passed first, in which case the tool
    // and every process of its process group have been killed. Blocks for at most the limit
    // plus the time to end them.
    static std::optional<std::string> runCommandWithin(const std::string &path,
                                                       const std::vector<std::string> &arguments,
                                                       double limitSeconds);
    // runCommandWithin under a limit of 5 seconds.
    static std::optional<std::string>
    defaultCommandRunner(const std::string &path, const std::vector<std::string> &arguments);
    // runSoftwareUpdateList under a limit of 45 seconds, as runCommandWithin.
    static std::optional<std::string> defaultSoftwareUpdateRunner();

    // The runners and bundle path of the system Sorrel runs on: on macOS the defaults above and
    // the XProtect bundle; elsewhere this system's stand-ins (SorrelPlatform::securityToolStandIn,
    // which runs no process and reads only small system files, so it needs no limit; no
    // software-update answer; no XProtect bundle).
    static CommandRunner systemCommandRunner();
    static SoftwareUpdateRunner systemSoftwareUpdateRunner();
    static std::optional<std::string> systemXProtectBundlePath();

    const std::filesystem::path &homeDirectory() const { return m_homeDirectory; }

private:
    std::filesystem::path m_homeDirectory;
    CommandRunner m_commandRunner;
    SoftwareUpdateRunner m_softwareUpdateRunner;
    std::optional<std::string> m_xprotectBundlePath;
};

} // namespace SorrelSecurity
