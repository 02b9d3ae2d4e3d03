// The checks of DefaultSecurityAuditor that judge applications and files in the home folder:
// application signing, SSH key permissions and shell startup files. They run no process, read
// at most what they need, change nothing and never fail.

#include "security/DefaultSecurityAuditor.h"

#include "core/ExclusionMatching.h"
#include "platform/DirectoryWalker.h"
#include "platform/FileFacts.h"
#include "platform/UniqueFd.h"
#include "security/SecurityFindings.h"
#include "security/ToolText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <sstream>
#include <string_view>

namespace SorrelSecurity {
namespace {

using SorrelCore::SecurityCheckArea;
using SorrelCore::SecuritySeverity;

constexpr std::array<std::string_view, 5> privateKeyMarkers{
    "-----BEGIN OPENSSH PRIVATE KEY-----", "-----BEGIN RSA PRIVATE KEY-----",
    "-----BEGIN DSA PRIVATE KEY-----", "-----BEGIN EC PRIVATE KEY-----",
    "-----BEGIN PRIVATE KEY-----"};

constexpr std::array<const char *, 5> shellStartupFiles{".zshrc", ".zprofile", ".bash_profile",
                                                        ".bashrc", ".profile"};

constexpr std::size_t keyPrefixBytes = 64;
constexpr std::uint32_t permissionBits = 07777;
constexpr std::uint32_t groupOrOtherAccess = 0077;
constexpr std::uint32_t groupOrOtherWrite = 0022;

std::string octal(std::uint32_t mode)
{
    std::ostringstream text;
    text << std::oct << (mode & permissionBits);
    return text.str();
}

// The permission bits of a file that begins with a private-key marker; nullopt for any other
// file. Reads at most the first 64 bytes. The bits are those of the file opened, so a key
// reached through a link is judged by the key itself.
std::optional<std::uint32_t> privateKeyMode(const std::filesystem::path &path)
{
    const SorrelPlatform::UniqueFd file(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file)
        return std::nullopt;
    const int fd = file.get();
    struct stat facts
    {};
    std::string prefix;
    bool readable = ::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode);
    while (readable && prefix.size() < keyPrefixBytes) {
        char buffer[keyPrefixBytes];
        const ssize_t count = ::read(fd, buffer, keyPrefixBytes - prefix.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            readable = false;
        if (count <= 0)
            break;
        prefix.append(buffer, static_cast<std::size_t>(count));
    }
    if (!readable || !isValidUtf8(prefix))
        return std::nullopt;
    for (const auto marker : privateKeyMarkers) {
        if (std::string_view(prefix).starts_with(marker))
            return static_cast<std::uint32_t>(facts.st_mode) & permissionBits;
    }
    return std::nullopt;
}

} // namespace

DefaultSecurityAuditor::Findings
DefaultSecurityAuditor::checkAppSignatures(const std::vector<SorrelCore::InstalledApp> &apps,
                                           SorrelCore::Timestamp at) const
{
    Findings findings;
    for (const auto &app : apps) {
        if (!app.isSigned)
            continue;
        if (!*app.isSigned) {
            findings.push_back(securityFinding(
                SecurityCheckArea::unsignedApp, "Unsigned app: " + app.displayName,
                SecuritySeverity::high,
                "This app has no valid code signature, so macOS cannot verify who published it or "
                "whether it's been tampered with since it was built.",
                app.bundleID + " at " + app.appPath.native(),
                "Verify you trust the source this app came from, or remove it via the Uninstaller.",
                at));
        } else if (app.isNotarized == false) {
            findings.push_back(securityFinding(
                SecurityCheckArea::unnotarizedApp, "Not notarized: " + app.displayName,
                SecuritySeverity::medium,
                "This app is signed by an identified developer but hasn't been notarized by Apple, "
                "so it hasn't passed Apple's automated malware scan.",
                app.bundleID + " \u2014 developer: " + app.developerName.value_or("unknown"),
                "This is common for apps distributed outside the App Store and isn't necessarily a "
                "problem \u2014 just something to be aware of if the source is unfamiliar.",
                at));
        }
    }
    return findings;
}

DefaultSecurityAuditor::Findings
DefaultSecurityAuditor::checkSSHKeyPermissions(SorrelCore::Timestamp at) const
{
    const auto sshFolder = m_homeDirectory / ".ssh";
    const auto folderFacts = SorrelPlatform::fileFactsFollowingLinks(sshFolder);
    if (!folderFacts || !folderFacts->isDirectory())
        return {};

    Findings findings;
    for (const auto &entry : SorrelPlatform::listDirectory(sshFolder, /*skipHidden=*/true)) {
        // A link counts as the file it points to: a key's permissions are the target's.
        const auto facts = entry.facts.isSymlink()
                               ? SorrelPlatform::fileFactsFollowingLinks(entry.path)
                               : std::optional(entry.facts);
        if (!facts || !facts->isRegular() || SorrelCore::isCloudOnly(entry.path))
            continue;
        const auto mode = privateKeyMode(entry.path);
        if (!mode || (*mode & groupOrOtherAccess) == 0)
            continue;
        findings.push_back(securityFinding(
            SecurityCheckArea::sshKeyPermissions,
            "SSH private key readable by other users: " + entry.name, SecuritySeverity::high,
            "This key's file permissions allow your user group or other users on this Mac to read "
            "it. A private key readable by others can be copied and used to impersonate you.",
            entry.path.native() + " has mode " + octal(*mode),
            "Run: chmod 600 " + entry.path.native(), at));
    }
    return findings;
}

DefaultSecurityAuditor::Findings
DefaultSecurityAuditor::checkShellStartupFiles(SorrelCore::Timestamp at) const
{
    Findings findings;
    for (const char *name : shellStartupFiles) {
        const auto path = m_homeDirectory / name;
        // The mode of a link itself says nothing; the file it points to is what runs.
        const auto facts = SorrelPlatform::fileFactsFollowingLinks(path);
        if (!facts || (facts->mode & groupOrOtherWrite) == 0)
            continue;
        findings.push_back(securityFinding(
            SecurityCheckArea::shellStartupFile,
            std::string("Shell startup file is writable by others: ") + name,
            SecuritySeverity::high,
            "This file runs its contents every time you open a new terminal. Because it's writable "
            "by your user group or other users, anyone with that access could inject code that "
            "runs as you.",
            path.native() + " has mode " + octal(facts->mode), "Run: chmod go-w " + path.native(),
            at));
    }
    return findings;
}

} // namespace SorrelSecurity
