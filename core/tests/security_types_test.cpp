#include "core/AppPermissionGrant.h"
#include "core/AppPermissionProfile.h"
#include "core/AppPermissionType.h"
#include "core/MalwareClassification.h"
#include "core/MalwareFinding.h"
#include "core/PermissionAuditReport.h"
#include "core/PermissionAuditor.h"
#include "core/PermissionGrantStatus.h"
#include "core/PermissionRiskTier.h"
#include "core/SecurityAuditor.h"
#include "core/SecurityCheckArea.h"
#include "core/SecurityFinding.h"
#include "core/SecuritySeverity.h"
#include "core/StartupItem.h"
#include "core/StartupItemEngine.h"
#include "core/StartupItemEngineError.h"
#include "core/StartupItemKind.h"
#include "testing/EnumTextChecks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace SorrelCore {
namespace {

using SorrelTesting::expectTextValues;

TEST(SecurityTypesTest, EnumerationsKeepTheirTextValuesInDeclarationOrder)
{
    expectTextValues(allAppPermissionTypes,
                     {"accessibility", "screenRecording", "fullDiskAccess", "microphone", "camera",
                      "location", "contacts", "calendar", "photos", "filesAndFolders", "automation",
                      "inputMonitoring"},
                     {"screen_recording", "ScreenRecording", "screenrecording", ""});
    expectTextValues(allPermissionGrantStatuses, {"granted", "limited", "denied", "unknown"},
                     {"Granted", "allowed"});
    expectTextValues(allPermissionRiskTiers, {"low", "medium", "high"}, {"Low", "critical"});
    expectTextValues(allSecuritySeverities, {"info", "low", "medium", "high", "critical"},
                     {"Critical", "warning"});
    expectTextValues(allSecurityCheckAreas,
                     {"macOSUpdate", "appUpdate", "gatekeeper", "fileVault", "firewall", "xprotect",
                      "unnotarizedApp", "unsignedApp", "oldApp", "permissionHeavyApp", "loginItem",
                      "browserExtension", "sshKeyPermissions", "hostsFile", "shellStartupFile",
                      "homebrewPackage", "developerTool"},
                     {"MacOSUpdate", "XProtect", "filevault"});
    expectTextValues(allMalwareClassifications, {"knownMalware", "suspicious"},
                     {"KnownMalware", "malware"});
    expectTextValues(allStartupItemKinds, {"launchAgent", "launchDaemon"},
                     {"LaunchDaemon", "launchdaemon", "daemon"});
}

TEST(SecurityTypesTest, RiskScoresFallIntoTiersAtTwentyFiveAndSixty)
{
    const struct
    {
        std::int64_t score;
        PermissionRiskTier tier;
    } cases[] = {
        {-5, PermissionRiskTier::low},    {0, PermissionRiskTier::low},
        {24, PermissionRiskTier::low},    {25, PermissionRiskTier::medium},
        {59, PermissionRiskTier::medium}, {60, PermissionRiskTier::high},
        {100, PermissionRiskTier::high},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(permissionRiskTier(c.score), c.tier) << c.score;
        AppPermissionProfile profile;
        profile.riskScore = c.score;
        EXPECT_EQ(profile.riskTier(), c.tier) << c.score;
    }
}

TEST(SecurityTypesTest, SeveritiesCompareInDeclarationOrder)
{
    EXPECT_GT(SecuritySeverity::low, SecuritySeverity::info);
    EXPECT_LT(SecuritySeverity::low, SecuritySeverity::medium);
    std::vector<SecurityFinding> findings;
    for (const auto severity : {SecuritySeverity::high, SecuritySeverity::info,
                                SecuritySeverity::critical, SecuritySeverity::medium}) {
        SecurityFinding finding;
        finding.id = Uuid::generate();
        finding.severity = severity;
        findings.push_back(finding);
    }
    std::stable_sort(findings.begin(), findings.end(),
                     [](const auto &a, const auto &b) { return a.severity > b.severity; });
    std::vector<SecuritySeverity> order;
    for (const auto &finding : findings)
        order.push_back(finding.severity);
    EXPECT_EQ(order, (std::vector{SecuritySeverity::critical, SecuritySeverity::high,
                                  SecuritySeverity::medium, SecuritySeverity::info}));
}

TEST(SecurityTypesTest, GrantIdentityIsBundleAndPermissionWhateverTheStatus)
{
    const AppPermissionGrant granted{.bundleID = "com.example.B",
                                     .permissionType = AppPermissionType::fullDiskAccess,
                                     .status = PermissionGrantStatus::granted,
                                     .lastChangedAt = std::nullopt,
                                     .detail = std::nullopt};
    auto denied = granted;
    denied.status = PermissionGrantStatus::denied;
    EXPECT_EQ(granted.id(), "com.example.B|fullDiskAccess");
    EXPECT_EQ(denied.id(), granted.id());
    EXPECT_NE(denied, granted);
}

TEST(SecurityTypesTest, RecordsSurviveJsonWithFieldNamesAsKeys)
{
    const Timestamp time{std::chrono::milliseconds{1'700'000'000'250}};
    const AppPermissionGrant bare{.bundleID = "com.example.a",
                                  .permissionType = AppPermissionType::camera,
                                  .status = PermissionGrantStatus::limited,
                                  .lastChangedAt = std::nullopt,
                                  .detail = std::nullopt};
    const AppPermissionGrant full{.bundleID = "com.example.a",
                                  .permissionType = AppPermissionType::filesAndFolders,
                                  .status = PermissionGrantStatus::granted,
                                  .lastChangedAt = time,
                                  .detail = "Desktop: granted, Downloads: denied"};
    for (const auto &grant : {bare, full}) {
        const nlohmann::json json = grant;
        EXPECT_EQ(json.get<AppPermissionGrant>(), grant) << json.dump();
        EXPECT_EQ(json.contains("lastChangedAt"), grant.lastChangedAt.has_value());
        EXPECT_EQ(json.contains("detail"), grant.detail.has_value());
    }

    const AppPermissionProfile profile{.bundleID = "com.example.a",
                                       .displayName = "Example",
                                       .developerName = std::nullopt,
                                       .isSigned = false,
                                       .grants = {bare, full},
                                       .riskScore = 31,
                                       .hasUnknownDeveloperWarning = true};
    const nlohmann::json profileJson = profile;
    EXPECT_EQ(profileJson.get<AppPermissionProfile>(), profile);
    EXPECT_FALSE(profileJson.contains("developerName"));
    for (const char *key : {"bundleID", "displayName", "isSigned", "grants", "riskScore",
                            "hasUnknownDeveloperWarning"})
        EXPECT_TRUE(profileJson.contains(key)) << key;

    const SecurityFinding finding{.id = Uuid::generate(),
                                  .area = SecurityCheckArea::sshKeyPermissions,
                                  .title = "SSH private key readable by other users: id_rsa",
                                  .severity = SecuritySeverity::high,
                                  .explanation = "e",
                                  .evidence = "/home/u/.ssh/id_rsa has mode 640",
                                  .recommendedFix = "Run: chmod 600 /home/u/.ssh/id_rsa",
                                  .canAutoFix = false,
                                  .discoveredAt = time};
    const nlohmann::json findingJson = finding;
    EXPECT_EQ(findingJson.get<SecurityFinding>(), finding);
    EXPECT_EQ(findingJson.at("area"), "sshKeyPermissions");
    EXPECT_EQ(findingJson.size(), 9u);

    const MalwareFinding malware{.id = Uuid::generate(),
                                 .classification = MalwareClassification::suspicious,
                                 .title = "Hidden executable file: .x",
                                 .location = "/home/u/Downloads/.x",
                                 .evidence = "Found in /home/u/Downloads",
                                 .recommendedAction = "a",
                                 .discoveredAt = time};
    const nlohmann::json malwareJson = malware;
    EXPECT_EQ(malwareJson.get<MalwareFinding>(), malware);
    EXPECT_EQ(malwareJson.at("location"), "/home/u/Downloads/.x");
    EXPECT_EQ(malwareJson.size(), 7u);

    auto missing = findingJson;
    missing.erase("recommendedFix");
    EXPECT_ANY_THROW(missing.get<SecurityFinding>());
    auto badCase = malwareJson;
    badCase["classification"] = "Suspicious";
    EXPECT_ANY_THROW(badCase.get<MalwareFinding>());
}

TEST(SecurityTypesTest, StartupItemsAreIdentifiedByTheirPropertyListPath)
{
    StartupItem a;
    a.label = "com.example.one";
    a.path = "/home/u/Library/LaunchAgents/com.example.plist";
    auto b = a;
    b.label = "com.example.two";
    EXPECT_EQ(a.id(), b.id());
    EXPECT_EQ(a.id(), "/home/u/Library/LaunchAgents/com.example.plist");
}

TEST(SecurityTypesTest, StartupErrorsCompareByCaseAndText)
{
    using E = StartupItemEngineError;
    EXPECT_NE(E::launchctlFailed("a"), E::launchctlFailed("b"));
    EXPECT_EQ(E::launchctlFailed("a"), E::launchctlFailed("a"));
    EXPECT_EQ(E::requiresAdminPrivileges(), E::requiresAdminPrivileges());
    EXPECT_NE(E::requiresAdminPrivileges(), E::launchctlFailed(""));
    EXPECT_STREQ(E::requiresAdminPrivileges().what(), "requiresAdminPrivileges");
    EXPECT_STREQ(E::launchctlFailed("launchctl exited with code 5").what(),
                 "launchctlFailed(\"launchctl exited with code 5\")");
    EXPECT_EQ(E::launchctlFailed("x").errorCase(), E::Case::launchctlFailed);
    EXPECT_EQ(E::launchctlUnavailable(), E::launchctlUnavailable());
    EXPECT_NE(E::launchctlUnavailable(), E::requiresAdminPrivileges());
    EXPECT_NE(E::launchctlUnavailable(), E::launchctlFailed(""));
    EXPECT_STREQ(E::launchctlUnavailable().what(), "launchctlUnavailable");
}

} // namespace
} // namespace SorrelCore
