#include "security/DefaultSecurityAuditor.h"

#include "core/ExclusionMatching.h"
#include "platform/FileFacts.h"
#include "security/tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace SorrelSecurity {
namespace {

using SorrelCore::InstalledApp;
using SorrelCore::SecurityCheckArea;
using SorrelCore::SecurityFinding;
using SorrelCore::SecuritySeverity;
using SorrelSecurityTests::ProgressLog;
using SorrelSecurityTests::TempFolder;
using SorrelSecurityTests::writeFile;

const std::string spctl = "/usr/sbin/spctl";
const std::string fdesetup = "/usr/bin/fdesetup";
const std::string socketfilterfw = "/usr/libexec/ApplicationFirewall/socketfilterfw";
const std::string openSSHKey = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n";

// Answers each tool from a table and records what it was asked.
struct FakeTools
{
    std::map<std::string, std::optional<std::string>> answers;
    std::vector<std::pair<std::string, std::vector<std::string>>> calls;

    DefaultSecurityAuditor::CommandRunner runner()
    {
        return [this](const std::string &path, const std::vector<std::string> &arguments) {
            calls.emplace_back(path, arguments);
            const auto it = answers.find(path);
            return it == answers.end() ? std::nullopt : it->second;
        };
    }
};

DefaultSecurityAuditor::SoftwareUpdateRunner updates(std::optional<std::string> listing)
{
    return [listing] { return listing; };
}

DefaultSecurityAuditor auditorAt(const std::filesystem::path &home,
                                 DefaultSecurityAuditor::CommandRunner runner = {},
                                 std::optional<std::string> updateListing = std::nullopt,
                                 std::optional<std::string> xprotect = std::nullopt)
{
    return DefaultSecurityAuditor(home, std::move(runner), updates(std::move(updateListing)),
                                  std::move(xprotect));
}

std::vector<std::string> titles(const std::vector<SecurityFinding> &findings)
{
    std::vector<std::string> result;
    for (const auto &finding : findings)
        result.push_back(finding.title);
    return result;
}

TEST(SecurityAuditorTest, SettingChecksRaiseAFindingWhenTheMarkerIsMissing)
{
    TempFolder home;
    const struct
    {
        const char *name;
        std::optional<std::string> gatekeeper, fileVault, firewall;
        std::vector<std::string> evidence; // of the findings raised, in check order
        std::vector<SecurityCheckArea> areas;
    } cases[] = {
        {"every tool content",
         "assessments enabled\n",
         "FileVault is On.\n",
         "Firewall is enabled. (State = 1)\n",
         {},
         {}},
        {"no answer from any tool", std::nullopt, std::nullopt, std::nullopt, {}, {}},
        {"empty answers (tools that could not start)",
         "",
         "",
         "",
         {"", "", ""},
         {SecurityCheckArea::gatekeeper, SecurityCheckArea::fileVault,
          SecurityCheckArea::firewall}},
        {"answers without their markers",
         "\n  assessments disabled \n\n",
         "FileVault is Off.\n",
         "Firewall is disabled. (State = 0)\n",
         {"assessments disabled", "FileVault is Off.", "Firewall is disabled. (State = 0)"},
         {SecurityCheckArea::gatekeeper, SecurityCheckArea::fileVault,
          SecurityCheckArea::firewall}},
        {"markers are case-sensitive",
         "Assessments Enabled",
         "FileVault is on.",
         "Firewall is Enabled.",
         {"Assessments Enabled", "FileVault is on.", "Firewall is Enabled."},
         {SecurityCheckArea::gatekeeper, SecurityCheckArea::fileVault,
          SecurityCheckArea::firewall}},
        {"inner lines stay",
         "line one\n\n  assessments off\t\n",
         std::nullopt,
         "On",
         {"line one\n\n  assessments off", "On"},
         {SecurityCheckArea::gatekeeper, SecurityCheckArea::firewall}},
    };
    for (const auto &c : cases) {
        FakeTools tools{.answers = {{spctl, c.gatekeeper},
                                    {fdesetup, c.fileVault},
                                    {socketfilterfw, c.firewall}},
                        .calls = {}};
        const auto auditor = auditorAt(home.path(), tools.runner());
        const auto at = SorrelCore::now();
        auto findings = auditor.checkGatekeeper(at);
        for (auto more : {auditor.checkFileVault(at), auditor.checkFirewall(at)})
            findings.insert(findings.end(), more.begin(), more.end());

        std::vector<std::string> evidence;
        std::vector<SecurityCheckArea> areas;
        for (const auto &finding : findings) {
            evidence.push_back(finding.evidence);
            areas.push_back(finding.area);
            EXPECT_EQ(finding.discoveredAt, at) << c.name;
            EXPECT_FALSE(finding.canAutoFix) << c.name;
        }
        EXPECT_EQ(evidence, c.evidence) << c.name;
        EXPECT_EQ(areas, c.areas) << c.name;
        EXPECT_EQ(tools.calls, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                                   {spctl, {"--status"}},
                                   {fdesetup, {"status"}},
                                   {socketfilterfw, {"--getglobalstate"}}}))
            << c.name;
    }
}

TEST(SecurityAuditorTest, SettingFindingsCarryTheirTexts)
{
    TempFolder home;
    FakeTools tools{.answers = {{spctl, ""}, {fdesetup, ""}, {socketfilterfw, ""}}, .calls = {}};
    const auto auditor =
        auditorAt(home.path(), tools.runner(), "* Label: A-1\n", (home.path() / "none").native());
    const auto at = SorrelCore::now();
    const struct
    {
        std::vector<SecurityFinding> findings;
        SecuritySeverity severity;
        const char *title;
        const char *explanation;
        std::string fix;
    } cases[] = {
        {auditor.checkGatekeeper(at), SecuritySeverity::high, "Gatekeeper is disabled",
         "Gatekeeper checks that apps are signed by an identified developer before they run. "
         "With it off, macOS won't warn you before running unsigned or unnotarized software.",
         "Open Terminal and run: sudo spctl --master-enable"},
        {auditor.checkFileVault(at), SecuritySeverity::medium, "FileVault disk encryption is off",
         "Without FileVault, anyone with physical access to this Mac (e.g. a stolen or lost "
         "device) can read its files by removing the drive or booting from external media.",
         "Open System Settings > Privacy & Security > FileVault to enable encryption."},
        {auditor.checkFirewall(at), SecuritySeverity::medium, "Firewall is disabled",
         "The application firewall blocks unsolicited incoming network connections. With it off, "
         "any app listening on a network port is reachable from other devices on the same "
         "network.",
         "Open System Settings > Network > Firewall to enable it."},
        {auditor.checkXProtect(at), SecuritySeverity::medium,
         "XProtect not found at its expected location",
         "XProtect is Apple's built-in malware signature scanner, bundled with macOS. Its absence "
         "at the standard path is unusual and worth investigating \u2014 it may indicate a "
         "non-standard macOS installation.",
         "Verify this Mac's macOS installation is genuine and up to date via Software Update."},
        {auditor.checkSoftwareUpdates(at), SecuritySeverity::medium,
         "macOS software updates available",
         "Apple has released updates for this Mac. Software updates often include security "
         "fixes, not just new features.",
         "Open System Settings > General > Software Update, or run: softwareupdate -i -a"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(c.findings.size(), 1u) << c.title;
        EXPECT_EQ(c.findings[0].title, c.title);
        EXPECT_EQ(c.findings[0].severity, c.severity) << c.title;
        EXPECT_EQ(c.findings[0].explanation, c.explanation) << c.title;
        EXPECT_EQ(c.findings[0].recommendedFix, c.fix) << c.title;
    }
    EXPECT_EQ(cases[3].findings[0].evidence,
              "Expected bundle not found at " + (home.path() / "none").native());
}

TEST(SecurityAuditorTest, PendingUpdatesAreReadFromTheLabelLines)
{
    TempFolder home;
    const struct
    {
        const char *name;
        std::optional<std::string> listing;
        std::optional<std::string> evidence;
    } cases[] = {
        {"no answer", std::nullopt, std::nullopt},
        {"empty answer", "", std::nullopt},
        {"nothing new",
         "Software Update Tool\n\nFinding available software\nNo new software available.\n",
         std::nullopt},
        {"two labels, the first indented",
         "Software Update found the following new or updated software:\n   * Label: A-1\n\tTitle: "
         "A, Version: 1\n* Label: B-2\n",
         "A-1, B-2"},
        {"labels beside the no-update text", "* Label: A-1\nNo new software available.\n",
         std::nullopt},
        {"no label lines", "Software Update found nothing it could list\n", std::nullopt},
        {"label without a space keeps its prefix", "* Label:X-1\n", "* Label:X-1"},
        {"every prefix is removed", "\t * Label: A * Label: B\n", "A B"},
    };
    for (const auto &c : cases) {
        const auto findings =
            auditorAt(home.path(), {}, c.listing).checkSoftwareUpdates(SorrelCore::now());
        ASSERT_EQ(findings.size(), c.evidence ? 1u : 0u) << c.name;
        if (c.evidence) {
            EXPECT_EQ(findings[0].evidence, *c.evidence) << c.name;
            EXPECT_EQ(findings[0].area, SecurityCheckArea::macOSUpdate) << c.name;
        }
    }
}

TEST(SecurityAuditorTest, XProtectCountsAnythingAtItsPath)
{
    TempFolder temp;
    writeFile(temp.path() / "file", "x");
    std::filesystem::create_directory(temp.path() / "XProtect.bundle");
    std::filesystem::create_symlink(temp.path() / "file", temp.path() / "link");
    std::filesystem::create_symlink(temp.path() / "gone", temp.path() / "dangling");
    const struct
    {
        std::optional<std::string> path;
        bool reported;
    } cases[] = {
        {(temp.path() / "file").native(), false},
        {(temp.path() / "XProtect.bundle").native(), false},
        {(temp.path() / "link").native(), false},
        {(temp.path() / "dangling").native(), true},
        {(temp.path() / "missing").native(), true},
        {std::nullopt, false},
    };
    for (const auto &c : cases) {
        const auto findings =
            auditorAt(temp.path(), {}, std::nullopt, c.path).checkXProtect(SorrelCore::now());
        EXPECT_EQ(findings.size(), c.reported ? 1u : 0u) << c.path.value_or("(none)");
    }
}

TEST(SecurityAuditorTest, AppSigningFactsBecomeFindings)
{
    const auto app = [](std::string id, std::optional<bool> isSigned,
                        std::optional<bool> isNotarized, std::optional<std::string> developer) {
        InstalledApp result;
        result.bundleID = id;
        result.displayName = "Name of " + id;
        result.appPath = "/Applications/" + id + ".app";
        result.isSigned = isSigned;
        result.isNotarized = isNotarized;
        result.developerName = std::move(developer);
        return result;
    };
    TempFolder home;
    const auto auditor = auditorAt(home.path());
    const struct
    {
        const char *name;
        InstalledApp app;
        std::optional<SecurityCheckArea> area;
        std::string evidence;
    } cases[] = {
        {"signing not inspected", app("a", std::nullopt, false, std::nullopt), std::nullopt, ""},
        {"unsigned", app("b", false, false, "Dev"), SecurityCheckArea::unsignedApp,
         "b at /Applications/b.app"},
        {"signed, not notarized, unknown developer", app("c", true, false, std::nullopt),
         SecurityCheckArea::unnotarizedApp, "c \u2014 developer: unknown"},
        {"signed, not notarized", app("d", true, false, "Dev Ltd"),
         SecurityCheckArea::unnotarizedApp, "d \u2014 developer: Dev Ltd"},
        {"signed, notarization unknown", app("e", true, std::nullopt, "Dev"), std::nullopt, ""},
        {"signed and notarized", app("f", true, true, "Dev"), std::nullopt, ""},
    };
    std::vector<InstalledApp> all;
    for (const auto &c : cases) {
        all.push_back(c.app);
        const auto findings = auditor.checkAppSignatures({c.app}, SorrelCore::now());
        ASSERT_EQ(findings.size(), c.area ? 1u : 0u) << c.name;
        if (!c.area)
            continue;
        const auto &finding = findings[0];
        EXPECT_EQ(finding.area, *c.area) << c.name;
        EXPECT_EQ(finding.evidence, c.evidence) << c.name;
        if (*c.area == SecurityCheckArea::unsignedApp) {
            EXPECT_EQ(finding.title, "Unsigned app: Name of b");
            EXPECT_EQ(finding.severity, SecuritySeverity::high);
            EXPECT_EQ(finding.recommendedFix, "Verify you trust the source this app came from, or "
                                              "remove it via the Uninstaller.");
            EXPECT_EQ(finding.explanation,
                      "This app has no valid code signature, so macOS cannot verify who published "
                      "it or whether it's been tampered with since it was built.");
        } else {
            EXPECT_EQ(finding.title, "Not notarized: " + c.app.displayName);
            EXPECT_EQ(finding.severity, SecuritySeverity::medium);
            EXPECT_EQ(finding.recommendedFix,
                      "This is common for apps distributed outside the App Store and isn't "
                      "necessarily a problem \u2014 just something to be aware of if the source is "
                      "unfamiliar.");
            EXPECT_EQ(finding.explanation,
                      "This app is signed by an identified developer but hasn't been notarized by "
                      "Apple, so it hasn't passed Apple's automated malware scan.");
        }
    }
    EXPECT_EQ(titles(auditor.checkAppSignatures(all, SorrelCore::now())),
              (std::vector<std::string>{"Unsigned app: Name of b", "Not notarized: Name of c",
                                        "Not notarized: Name of d"}));
    EXPECT_TRUE(auditor.checkAppSignatures({}, SorrelCore::now()).empty());
}

TEST(SecurityAuditorTest, PrivateKeysOpenToOthersAreReported)
{
    const struct
    {
        const char *name;
        std::string content;
        mode_t mode;
        bool reported;
    } cases[] = {
        {"id_ed25519", openSSHKey, 0600, false},
        {"id_group", openSSHKey, 0640, true},
        {"id_other_exec", openSSHKey, 0601, true},
        {"id_rsa", "-----BEGIN RSA PRIVATE KEY-----\nMIIE\n", 0644, true},
        {"id_dsa", "-----BEGIN DSA PRIVATE KEY-----\n", 0604, true},
        {"id_ecdsa", "-----BEGIN EC PRIVATE KEY-----\n", 0660, true},
        {"key.pem", "-----BEGIN PRIVATE KEY-----\n", 0620, true},
        {"id_rsa.pub", "ssh-rsa AAAAB3NzaC1yc2E me@host\n", 0644, false},
        {"known_hosts", "example.com ssh-ed25519 AAAA\n", 0644, false},
        {"leading_space", " " + openSSHKey, 0644, false},
        {"leading_line", "\n" + openSSHKey, 0644, false},
        {"short", "-----BEGIN OPENSSH", 0644, false},
        {"lower_case", "-----begin openssh private key-----\n", 0644, false},
        {"encrypted_pem", "-----BEGIN ENCRYPTED PRIVATE KEY-----\n", 0644, false},
        {"not_utf8", "-----BEGIN PRIVATE KEY-----\n\xff\xfe", 0644, false},
        {".hidden_key", openSSHKey, 0644, false},
    };
    TempFolder home;
    const auto ssh = home.path() / ".ssh";
    std::set<std::string> expected;
    for (const auto &c : cases) {
        writeFile(ssh / c.name, c.content, c.mode);
        if (c.reported)
            expected.insert(c.name);
    }
    std::filesystem::create_directory(ssh / "id_folder");
    ASSERT_EQ(::mkfifo((ssh / "id_fifo").c_str(), 0644), 0);
    // A link counts as the key it points to.
    writeFile(home.path() / "keys/open", openSSHKey, 0644);
    writeFile(home.path() / "keys/closed", openSSHKey, 0600);
    std::filesystem::create_symlink(home.path() / "keys/open", ssh / "link_open");
    std::filesystem::create_symlink(home.path() / "keys/closed", ssh / "link_closed");
    std::filesystem::create_symlink(home.path() / "keys/gone", ssh / "link_dangling");
    expected.insert("link_open");
    // A key whose content lies only in the cloud is not opened.
    writeFile(ssh / "id_cloud", openSSHKey, 0644);
    // (Where the file system keeps no user attributes, the marker cannot be set and the key is
    // judged like any other.)
    const bool inCloud = SorrelPlatform::setExtendedAttribute(
                             ssh / "id_cloud", SorrelCore::cloudStatusAttribute, "notDownloaded") &&
                         SorrelCore::isCloudOnly(ssh / "id_cloud");
    if (!inCloud)
        expected.insert("id_cloud");

    const auto findings = auditorAt(home.path()).checkSSHKeyPermissions(SorrelCore::now());
    std::set<std::string> reported;
    for (const auto &finding : findings) {
        const auto name = finding.title.substr(finding.title.rfind(' ') + 1);
        reported.insert(name);
        const auto path = (ssh / name).native();
        EXPECT_EQ(finding.title, "SSH private key readable by other users: " + name);
        EXPECT_EQ(finding.area, SecurityCheckArea::sshKeyPermissions);
        EXPECT_EQ(finding.severity, SecuritySeverity::high);
        EXPECT_EQ(finding.recommendedFix, "Run: chmod 600 " + path);
        EXPECT_EQ(finding.explanation,
                  "This key's file permissions allow your user group or other users on this Mac "
                  "to read it. A private key readable by others can be copied and used to "
                  "impersonate you.");
        const std::map<std::string, std::string> modes{
            {"id_group", "640"}, {"id_other_exec", "601"}, {"link_open", "644"}};
        if (const auto mode = modes.find(name); mode != modes.end()) {
            EXPECT_EQ(finding.evidence, path + " has mode " + mode->second);
        }
    }
    EXPECT_EQ(reported, expected);
    // Listing order: by name.
    EXPECT_TRUE(std::is_sorted(findings.begin(), findings.end(),
                               [](const auto &a, const auto &b) { return a.title < b.title; }));
}

TEST(SecurityAuditorTest, NoSSHFolderMeansNoKeyFindings)
{
    TempFolder missing;
    EXPECT_TRUE(auditorAt(missing.path()).checkSSHKeyPermissions(SorrelCore::now()).empty());
    TempFolder file;
    writeFile(file.path() / ".ssh", openSSHKey, 0644);
    EXPECT_TRUE(auditorAt(file.path()).checkSSHKeyPermissions(SorrelCore::now()).empty());
    // An .ssh folder reached through a link is examined like the folder itself.
    TempFolder linked;
    writeFile(linked.path() / "dotfiles/ssh/id_rsa", openSSHKey, 0644);
    std::filesystem::create_directory_symlink(linked.path() / "dotfiles/ssh",
                                              linked.path() / ".ssh");
    EXPECT_EQ(auditorAt(linked.path()).checkSSHKeyPermissions(SorrelCore::now()).size(), 1u);
}

TEST(SecurityAuditorTest, ShellStartupFilesWritableByOthersAreReported)
{
    TempFolder home;
    writeFile(home.path() / ".bashrc", "alias ll='ls -l'\n", 0666);
    writeFile(home.path() / ".zshrc", "export A=1\n", 0664);
    writeFile(home.path() / ".zprofile", "\n", 0644);
    writeFile(home.path() / "dotfiles/profile", "\n", 0644);
    writeFile(home.path() / "dotfiles/bash_profile", "\n", 0602);
    // The mode of a link itself is always 777; the file it points to is what counts.
    std::filesystem::create_symlink(home.path() / "dotfiles/profile", home.path() / ".profile");
    std::filesystem::create_symlink(home.path() / "dotfiles/bash_profile",
                                    home.path() / ".bash_profile");

    const auto findings = auditorAt(home.path()).checkShellStartupFiles(SorrelCore::now());
    EXPECT_EQ(titles(findings),
              (std::vector<std::string>{"Shell startup file is writable by others: .zshrc",
                                        "Shell startup file is writable by others: .bash_profile",
                                        "Shell startup file is writable by others: .bashrc"}));
    ASSERT_EQ(findings.size(), 3u);
    const auto zshrc = (home.path() / ".zshrc").native();
    EXPECT_EQ(findings[0].evidence, zshrc + " has mode 664");
    EXPECT_EQ(findings[0].recommendedFix, "Run: chmod go-w " + zshrc);
    EXPECT_EQ(findings[0].area, SecurityCheckArea::shellStartupFile);
    EXPECT_EQ(findings[0].severity, SecuritySeverity::high);
    EXPECT_EQ(findings[0].explanation,
              "This file runs its contents every time you open a new terminal. Because it's "
              "writable by your user group or other users, anyone with that access could inject "
              "code that runs as you.");
    EXPECT_EQ(findings[1].evidence, (home.path() / ".bash_profile").native() + " has mode 602");
    EXPECT_EQ(findings[2].evidence, (home.path() / ".bashrc").native() + " has mode 666");
}

TEST(SecurityAuditorTest, AuditRunsTheEightChecksInOrder)
{
    TempFolder home;
    writeFile(home.path() / ".ssh/id_ed25519", openSSHKey, 0600);
    writeFile(home.path() / ".zshrc", "\n", 0644);
    FakeTools content{.answers = {{spctl, "assessments enabled"},
                                  {fdesetup, "FileVault is On."},
                                  {socketfilterfw, "Firewall is enabled. (State = 1)"}},
                      .calls = {}};
    ProgressLog log;
    const auto clean =
        DefaultSecurityAuditor(home.path(), content.runner(), updates("No new software available."),
                               home.path().native())
            .audit({}, log.callback());
    EXPECT_TRUE(clean.empty());
    const std::vector<std::string> labels{
        "Gatekeeper",  "FileVault",           "Firewall",           "XProtect", "macOS updates",
        "App signing", "SSH key permissions", "Shell startup files"};
    ASSERT_EQ(log.reports.size(), labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i)
        EXPECT_EQ(log.reports[i],
                  (SorrelCore::OperationProgress{static_cast<std::int64_t>(i + 1), 8, labels[i]}));

    writeFile(home.path() / ".profile", "\n", 0666);
    InstalledApp unsignedApp;
    unsignedApp.bundleID = "com.example.u";
    unsignedApp.displayName = "U";
    unsignedApp.isSigned = false;
    FakeTools empty{.answers = {{spctl, ""}, {fdesetup, ""}, {socketfilterfw, ""}}, .calls = {}};
    const auto findings =
        DefaultSecurityAuditor(home.path(), empty.runner(), updates("* Label: X-1\n"),
                               (home.path() / "missing").native())
            .audit({unsignedApp});
    std::vector<SecurityCheckArea> areas;
    std::set<SorrelCore::Uuid> ids;
    for (const auto &finding : findings) {
        areas.push_back(finding.area);
        ids.insert(finding.id);
        EXPECT_EQ(finding.discoveredAt, findings.front().discoveredAt);
        EXPECT_FALSE(finding.canAutoFix);
    }
    EXPECT_EQ(areas, (std::vector{SecurityCheckArea::gatekeeper, SecurityCheckArea::fileVault,
                                  SecurityCheckArea::firewall, SecurityCheckArea::xprotect,
                                  SecurityCheckArea::macOSUpdate, SecurityCheckArea::unsignedApp,
                                  SecurityCheckArea::shellStartupFile}));
    EXPECT_EQ(ids.size(), findings.size());
}

TEST(SecurityAuditorTest, TheRealCommandRunnerReadsBothStreams)
{
    EXPECT_EQ(DefaultSecurityAuditor::runCommand("/nonexistent/spctl", {"--status"}), "");
    EXPECT_EQ(DefaultSecurityAuditor::runCommand("/bin/sh", {"-c", "printf '\\377'"}), "");
    EXPECT_EQ(
        DefaultSecurityAuditor::runCommand("/bin/sh", {"-c", "echo out; echo err >&2; exit 4"}),
        "out\nerr\n");
    EXPECT_EQ(DefaultSecurityAuditor::defaultCommandRunner("/bin/sh", {"-c", "echo 'a b'"}),
              "a b\n");
    EXPECT_EQ(DefaultSecurityAuditor::defaultCommandRunner("/nonexistent/tool", {}), "");
}

TEST(SecurityAuditorTest, AToolThatOverrunsItsLimitIsEndedWithItsWholeGroup)
{
    // The tool ignores the polite signals and leaves a child of its own running; both hold the
    // write end of a FIFO, so the FIFO reads to its end only once every process of the group
    // has ended. (A tool run on an abandoned thread once lived on long after its limit.)
    TempFolder temp;
    const auto fifo = temp.path() / "held";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::string script = "exec 3>\"$1\"; printf x >&3; trap '' HUP INT TERM; "
                               "(trap '' HUP INT TERM; sleep 60) & sleep 60";
    EXPECT_EQ(DefaultSecurityAuditor::runCommandWithin("/bin/sh", {"-c", script, "sh", fifo}, 0.3),
              std::nullopt);

    // Reads what the group wrote, up to the end that comes when its last writer is gone; a
    // process still holding the FIFO after a generous wait fails the test.
    std::string written;
    bool ended = false;
    while (!ended) {
        pollfd entry{.fd = reader, .events = POLLIN, .revents = 0};
        if (poll(&entry, 1, 30'000) <= 0)
            break;
        char byte;
        const ssize_t count = read(reader, &byte, 1);
        if (count == 1)
            written += byte;
        else
            ended = count == 0;
    }
    close(reader);
    EXPECT_EQ(written, "x") << "the tool never ran";
    EXPECT_TRUE(ended) << "a process of the tool's group outlived its limit";
}

#ifndef __APPLE__
// Where the macOS tools do not exist, their checks give no answer instead of false alarms.
TEST(SecurityAuditorTest, ThisSystemsAuditRaisesNothingForFacilitiesItLacks)
{
    const auto runner = DefaultSecurityAuditor::systemCommandRunner();
    EXPECT_EQ(runner(spctl, {"--status"}), std::nullopt);
    EXPECT_EQ(runner(socketfilterfw, {"--getglobalstate"}), std::nullopt);
    const auto encryption = runner(fdesetup, {"status"});
    ASSERT_TRUE(encryption.has_value());
    EXPECT_TRUE(*encryption == "FileVault is On." || *encryption == "FileVault is Off.");
    EXPECT_EQ(DefaultSecurityAuditor::systemSoftwareUpdateRunner()(), std::nullopt);
    EXPECT_EQ(DefaultSecurityAuditor::systemXProtectBundlePath(), std::nullopt);

    TempFolder home;
    const auto findings = DefaultSecurityAuditor(home.path()).audit({});
    std::vector<SecurityCheckArea> areas;
    for (const auto &finding : findings)
        areas.push_back(finding.area);
    if (*encryption == "FileVault is Off.") {
        ASSERT_EQ(areas, (std::vector{SecurityCheckArea::fileVault}));
        EXPECT_EQ(findings[0].evidence, "FileVault is Off.");
    } else {
        EXPECT_TRUE(areas.empty());
    }
}
#endif

} // namespace
} // namespace SorrelSecurity
