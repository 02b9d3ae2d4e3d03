#pragma once

#include "core/PermissionAuditor.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace SorrelSecurity {

// The permission auditor: reads the system's privacy-permission databases (read-only), turns
// their rows into grants and grades every installed application that holds any. Immutable;
// every audit reads both databases afresh. Never fails.
class DefaultPermissionAuditor final : public SorrelCore::PermissionAuditor
{
public:
    // One row of a privacy database's "access" table.
    struct RawGrant
    {
        std::string service; // such as "kTCCServiceCamera"
        std::string client;  // with clientType 0, an application's bundle id
        std::int64_t clientType = 0;
        std::int64_t authValue = 0; // 0 denied, 1 unknown, 2 allowed, 3 limited
        std::optional<SorrelCore::Timestamp> lastChangedAt;

        friend bool operator==(const RawGrant &, const RawGrant &) = default;
    };

    // The rows read from one database and whether it could be read in full.
    struct DatabaseRead
    {
        std::vector<RawGrant> rows;
        bool couldRead = false;
    };

    // The user's database defaults to the home folder's
    // "Library/Application Support/com.apple.TCC/TCC.db".
    explicit DefaultPermissionAuditor(std::optional<std::filesystem::path> userTCCPath = {},
                                      std::filesystem::path systemTCCPath = defaultSystemTCCPath());

    static std::filesystem::path defaultSystemTCCPath();

    using SorrelCore::PermissionAuditor::audit;

    // One profile per application (in the order given) that holds grants, sorted by risk score,
    // highest first (equal scores keep the order given). Progress: k of the number of
    // applications after the k-th, labelled with its display name. Location data is never read.
    SorrelCore::PermissionAuditReport
    audit(const std::vector<SorrelCore::InstalledApp> &apps,
          const SorrelCore::OperationProgressCallback &progress) const override;

    // How much of a database one reading may take, so that a hostile database (an endless
    // recursive view in the table's place) ends as an unreadable one.
    struct ReadLimits
    {
        std::size_t maximumRows = 100'000;
        std::chrono::milliseconds maximumTime{2'000};
    };

    // Reads the "access" table of one database, opened read-only. A missing file, one that is
    // not a regular file, or one that cannot be opened or queried gives no rows and couldRead
    // false. A reading that stops on an error, or at one of the limits, before the last row
    // keeps the rows read so far but reports couldRead false. A last_modified beyond what a
    // Timestamp can hold counts as no time.
    static DatabaseRead readGrants(const std::filesystem::path &databasePath,
                                   const ReadLimits &limits);
    static DatabaseRead readGrants(const std::filesystem::path &databasePath);

    // One grant per application and permission type from the rows of both databases (the
    // user's first); rows of other client types or unknown services are dropped. Several rows
    // of one application and type merge into one grant with a detail naming each. No defined
    // order.
    static std::vector<SorrelCore::AppPermissionGrant>
    makeGrants(const std::vector<RawGrant> &rows);

    // The grants of each bundle id, each list in the order given.
    static std::map<std::string, std::vector<SorrelCore::AppPermissionGrant>>
    groupGrantsByBundleID(const std::vector<SorrelCore::AppPermissionGrant> &grants);

    // 20 for each granted or limited high-risk permission (full disk access, accessibility,
    // screen recording, input monitoring), 8 for each other one, 15 more with the warning;
    // at most 100.
    static std::int64_t riskScore(const std::vector<SorrelCore::AppPermissionGrant> &grants,
                                  bool hasUnknownDeveloperWarning);

    const std::filesystem::path &userTCCPath() const { return m_userTCCPath; }
    const std::filesystem::path &systemTCCPath() const { return m_systemTCCPath; }

private:
    std::filesystem::path m_userTCCPath;
    std::filesystem::path m_systemTCCPath;
};

} // namespace SorrelSecurity
