#include "security/DefaultPermissionAuditor.h"

#include "platform/Paths.h"

#include <algorithm>

namespace SorrelSecurity {
namespace {

using SorrelCore::AppPermissionType;
using SorrelCore::PermissionGrantStatus;

bool isHighRisk(AppPermissionType type)
{
    return type == AppPermissionType::fullDiskAccess || type == AppPermissionType::accessibility ||
           type == AppPermissionType::screenRecording || type == AppPermissionType::inputMonitoring;
}

} // namespace

DefaultPermissionAuditor::DefaultPermissionAuditor(std::optional<std::filesystem::path> userTCCPath,
                                                   std::filesystem::path systemTCCPath)
    : m_userTCCPath(userTCCPath ? std::move(*userTCCPath)
                                : SorrelPlatform::homeDirectory() /
                                      "Library/Application Support/com.apple.TCC/TCC.db"),
      m_systemTCCPath(std::move(systemTCCPath))
{}

std::filesystem::path DefaultPermissionAuditor::defaultSystemTCCPath()
{
    return "/Library/Application Support/com.apple.TCC/TCC.db";
}

SorrelCore::PermissionAuditReport
DefaultPermissionAuditor::audit(const std::vector<SorrelCore::InstalledApp> &apps,
                                const SorrelCore::OperationProgressCallback &progress) const
{
    const auto user = readGrants(m_userTCCPath);
    const auto system = readGrants(m_systemTCCPath);
    auto rows = user.rows;
    rows.insert(rows.end(), system.rows.begin(), system.rows.end());
    const auto grantsByBundle = groupGrantsByBundleID(makeGrants(rows));

    std::vector<SorrelCore::AppPermissionProfile> profiles;
    std::int64_t done = 0;
    for (const auto &app : apps) {
        if (const auto it = grantsByBundle.find(app.bundleID); it != grantsByBundle.end()) {
            const bool warning = !(app.isSigned == true && app.developerName.has_value());
            auto grants = it->second;
            std::sort(grants.begin(), grants.end(), [](const auto &a, const auto &b) {
                return toText(a.permissionType) < toText(b.permissionType);
            });
            const auto score = riskScore(grants, warning);
            profiles.push_back(
                SorrelCore::AppPermissionProfile{.bundleID = app.bundleID,
                                                 .displayName = app.displayName,
                                                 .developerName = app.developerName,
                                                 .isSigned = app.isSigned,
                                                 .grants = std::move(grants),
                                                 .riskScore = score,
                                                 .hasUnknownDeveloperWarning = warning});
        }
        if (progress)
            progress(
                SorrelCore::OperationProgress{.unitsCompleted = ++done,
                                              .totalUnits = static_cast<std::int64_t>(apps.size()),
                                              .currentItemLabel = app.displayName});
    }
    std::stable_sort(profiles.begin(), profiles.end(),
                     [](const auto &a, const auto &b) { return a.riskScore > b.riskScore; });

    return SorrelCore::PermissionAuditReport{.profiles = std::move(profiles),
                                             .generatedAt = SorrelCore::now(),
                                             .couldReadUserTCCDatabase = user.couldRead,
                                             .couldReadSystemTCCDatabase = system.couldRead,
                                             .couldReadLocationData = false};
}

std::map<std::string, std::vector<SorrelCore::AppPermissionGrant>>
DefaultPermissionAuditor::groupGrantsByBundleID(
    const std::vector<SorrelCore::AppPermissionGrant> &grants)
{
    std::map<std::string, std::vector<SorrelCore::AppPermissionGrant>> groups;
    for (const auto &grant : grants)
        groups[grant.bundleID].push_back(grant);
    return groups;
}

std::int64_t
DefaultPermissionAuditor::riskScore(const std::vector<SorrelCore::AppPermissionGrant> &grants,
                                    bool hasUnknownDeveloperWarning)
{
    std::int64_t score = 0;
    for (const auto &grant : grants) {
        if (grant.status == PermissionGrantStatus::granted ||
            grant.status == PermissionGrantStatus::limited)
            score += isHighRisk(grant.permissionType) ? 20 : 8;
    }
    if (hasUnknownDeveloperWarning)
        score += 15;
    return std::min<std::int64_t>(score, 100);
}

} // namespace SorrelSecurity
