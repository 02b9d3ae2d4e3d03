// The privacy-database steps of DefaultPermissionAuditor: reading the rows of one database and
// turning the rows of both into grants.

#include "security/DefaultPermissionAuditor.h"

#include "platform/FileFacts.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

namespace SorrelSecurity {
namespace {

using SorrelCore::AppPermissionGrant;
using SorrelCore::AppPermissionType;
using SorrelCore::PermissionGrantStatus;

const std::map<std::string, AppPermissionType, std::less<>> &tccServiceMap()
{
    static const std::map<std::string, AppPermissionType, std::less<>> map{
        {"kTCCServiceAccessibility", AppPermissionType::accessibility},
        {"kTCCServiceScreenCapture", AppPermissionType::screenRecording},
        {"kTCCServiceSystemPolicyAllFiles", AppPermissionType::fullDiskAccess},
        {"kTCCServiceMicrophone", AppPermissionType::microphone},
        {"kTCCServiceCamera", AppPermissionType::camera},
        {"kTCCServiceAddressBook", AppPermissionType::contacts},
        {"kTCCServiceCalendar", AppPermissionType::calendar},
        {"kTCCServicePhotos", AppPermissionType::photos},
        {"kTCCServiceAppleEvents", AppPermissionType::automation},
        {"kTCCServiceListenEvent", AppPermissionType::inputMonitoring},
        {"kTCCServiceSystemPolicyDesktopFolder", AppPermissionType::filesAndFolders},
        {"kTCCServiceSystemPolicyDocumentsFolder", AppPermissionType::filesAndFolders},
        {"kTCCServiceSystemPolicyDownloadsFolder", AppPermissionType::filesAndFolders},
        {"kTCCServiceSystemPolicyNetworkVolumes", AppPermissionType::filesAndFolders},
        {"kTCCServiceSystemPolicyRemovableVolumes", AppPermissionType::filesAndFolders},
    };
    return map;
}

PermissionGrantStatus statusOf(std::int64_t authValue)
{
    switch (authValue) {
    case 0:
        return PermissionGrantStatus::denied;
    case 2:
        return PermissionGrantStatus::granted;
    case 3:
        return PermissionGrantStatus::limited;
    default:
        return PermissionGrantStatus::unknown;
    }
}

std::string placeName(const std::string &service)
{
    static const std::map<std::string, std::string, std::less<>> places{
        {"kTCCServiceSystemPolicyDesktopFolder", "Desktop"},
        {"kTCCServiceSystemPolicyDocumentsFolder", "Documents"},
        {"kTCCServiceSystemPolicyDownloadsFolder", "Downloads"},
        {"kTCCServiceSystemPolicyNetworkVolumes", "Network Volumes"},
        {"kTCCServiceSystemPolicyRemovableVolumes", "Removable Volumes"},
    };
    const auto it = places.find(service);
    return it == places.end() ? service : it->second;
}

// The last whole second a Timestamp can hold; later times would overflow its count.
constexpr std::int64_t latestSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                                           SorrelCore::Timestamp::max().time_since_epoch())
                                           .count();

struct DatabaseCloser
{
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
struct StatementFinalizer
{
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};

std::optional<std::string> columnText(sqlite3_stmt *statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    if (!text)
        return std::nullopt;
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

AppPermissionGrant mergedGrant(const std::string &client, AppPermissionType type,
                               const std::vector<const DefaultPermissionAuditor::RawGrant *> &rows)
{
    AppPermissionGrant grant{.bundleID = client,
                             .permissionType = type,
                             .status = statusOf(rows.front()->authValue),
                             .lastChangedAt = rows.front()->lastChangedAt,
                             .detail = std::nullopt};
    if (rows.size() == 1)
        return grant;

    const auto any = [&](PermissionGrantStatus status) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const auto *row) { return statusOf(row->authValue) == status; });
    };
    const auto all = [&](PermissionGrantStatus status) {
        return std::all_of(rows.begin(), rows.end(),
                           [&](const auto *row) { return statusOf(row->authValue) == status; });
    };
    if (any(PermissionGrantStatus::granted))
        grant.status = PermissionGrantStatus::granted;
    else if (any(PermissionGrantStatus::limited))
        grant.status = PermissionGrantStatus::limited;
    else if (all(PermissionGrantStatus::denied))
        grant.status = PermissionGrantStatus::denied;
    else
        grant.status = PermissionGrantStatus::unknown;

    std::string detail;
    grant.lastChangedAt.reset();
    for (const auto *row : rows) {
        if (!detail.empty())
            detail += ", ";
        detail += placeName(row->service) + ": " + std::string(toText(statusOf(row->authValue)));
        if (row->lastChangedAt &&
            (!grant.lastChangedAt || *row->lastChangedAt > *grant.lastChangedAt))
            grant.lastChangedAt = row->lastChangedAt;
    }
    grant.detail = std::move(detail);
    return grant;
}

} // namespace

DefaultPermissionAuditor::DatabaseRead
DefaultPermissionAuditor::readGrants(const std::filesystem::path &databasePath,
                                     const ReadLimits &limits)
{
    // Only a regular file is opened: opening a FIFO would block, and the existence test comes
    // before any SQLite call, so a missing database is never created.
    const auto facts = SorrelPlatform::fileFactsFollowingLinks(databasePath);
    if (!facts || !facts->isRegular())
        return {};
    // An absolute path can never be taken for a "file:" URI.
    std::error_code error;
    const auto absolute = std::filesystem::absolute(databasePath, error);
    if (error)
        return {};

    sqlite3 *handle = nullptr;
    const int opened = sqlite3_open_v2(absolute.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, DatabaseCloser> db(handle);
    if (opened != SQLITE_OK)
        return {};

    // SQLite asks every thousand steps of its program whether to go on.
    auto deadline = std::chrono::steady_clock::now() + limits.maximumTime;
    sqlite3_progress_handler(
        db.get(), 1000,
        [](void *context) {
            const auto *until = static_cast<const std::chrono::steady_clock::time_point *>(context);
            return std::chrono::steady_clock::now() > *until ? 1 : 0;
        },
        &deadline);

    sqlite3_stmt *rawStatement = nullptr;
    const int prepared = sqlite3_prepare_v2(
        db.get(), "SELECT service, client, client_type, auth_value, last_modified FROM access", -1,
        &rawStatement, nullptr);
    const std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(rawStatement);
    if (prepared != SQLITE_OK || !statement)
        return {};

    DatabaseRead read;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
        if (read.rows.size() >= limits.maximumRows) {
            step = SQLITE_FULL;
            break;
        }
        auto service = columnText(statement.get(), 0);
        auto client = columnText(statement.get(), 1);
        if (!service || !client)
            continue;
        const std::int64_t lastModified = sqlite3_column_int64(statement.get(), 4);
        std::optional<SorrelCore::Timestamp> lastChangedAt;
        if (lastModified >= 1 && lastModified <= latestSeconds)
            lastChangedAt = SorrelCore::Timestamp{std::chrono::seconds{lastModified}};
        read.rows.push_back(RawGrant{.service = std::move(*service),
                                     .client = std::move(*client),
                                     .clientType = sqlite3_column_int(statement.get(), 2),
                                     .authValue = sqlite3_column_int(statement.get(), 3),
                                     .lastChangedAt = lastChangedAt});
    }
    // A reading cut short by an error is not a complete reading.
    read.couldRead = step == SQLITE_DONE;
    return read;
}

DefaultPermissionAuditor::DatabaseRead
DefaultPermissionAuditor::readGrants(const std::filesystem::path &databasePath)
{
    return readGrants(databasePath, ReadLimits{});
}

std::vector<AppPermissionGrant>
DefaultPermissionAuditor::makeGrants(const std::vector<RawGrant> &rows)
{
    struct Group
    {
        std::string client;
        AppPermissionType type;
        std::vector<const RawGrant *> rows;
    };
    std::vector<Group> groups;
    std::map<std::string, std::size_t> groupIndex; // grant id -> position in groups
    for (const auto &row : rows) {
        if (row.clientType != 0)
            continue;
        const auto service = tccServiceMap().find(row.service);
        if (service == tccServiceMap().end())
            continue;
        const std::string key = row.client + "|" + std::string(toText(service->second));
        const auto [it, inserted] = groupIndex.try_emplace(key, groups.size());
        if (inserted)
            groups.push_back(Group{.client = row.client, .type = service->second, .rows = {}});
        groups[it->second].rows.push_back(&row);
    }

    std::vector<AppPermissionGrant> grants;
    grants.reserve(groups.size());
    for (const auto &group : groups)
        grants.push_back(mergedGrant(group.client, group.type, group.rows));
    return grants;
}

} // namespace SorrelSecurity
