#include "security/DefaultPermissionAuditor.h"

#include "security/tests/support/Fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace SorrelCore {
void PrintTo(const AppPermissionGrant &grant, std::ostream *out)
{
    *out << nlohmann::json(grant).dump();
}
} // namespace SorrelCore

namespace SorrelSecurity {
namespace {

using SorrelCore::AppPermissionGrant;
using SorrelCore::AppPermissionType;
using SorrelCore::InstalledApp;
using SorrelCore::PermissionGrantStatus;
using SorrelCore::Timestamp;
using SorrelSecurityTests::ProgressLog;
using SorrelSecurityTests::TempFolder;
using RawGrant = DefaultPermissionAuditor::RawGrant;

// One row of a fixture "access" table; an absent text is stored as NULL.
struct Row
{
    std::optional<std::string> service;
    std::optional<std::string> client;
    int clientType = 0;
    int authValue = 2;
    std::int64_t lastModified = 0;
};

void execute(sqlite3 *db, const std::string &sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "unknown";
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

// Builds a privacy database the way the operating system lays out its "access" table.
void createDatabase(const std::filesystem::path &path, const std::vector<Row> &rows,
                    const std::string &columns = "service TEXT, client TEXT, client_type INTEGER, "
                                                 "auth_value INTEGER, last_modified INTEGER")
{
    std::filesystem::create_directories(path.parent_path());
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create the fixture database");
    execute(db, "CREATE TABLE access (" + columns + ", indirect_object_identifier TEXT)");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO access (service, client, client_type, auth_value, "
                       "last_modified) VALUES (?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    execute(db, "BEGIN");
    for (const auto &row : rows) {
        const auto bindText = [&](int index, const std::optional<std::string> &text) {
            if (text)
                sqlite3_bind_text(insert, index, text->c_str(), -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(insert, index);
        };
        bindText(1, row.service);
        bindText(2, row.client);
        sqlite3_bind_int(insert, 3, row.clientType);
        sqlite3_bind_int(insert, 4, row.authValue);
        sqlite3_bind_int64(insert, 5, row.lastModified);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    execute(db, "COMMIT");
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

Timestamp seconds(std::int64_t count)
{
    return Timestamp{std::chrono::seconds{count}};
}

// The form the reader gives a row: a last_modified below 1 means no time.
RawGrant raw(const std::string &service, std::int64_t authValue,
             std::optional<std::int64_t> time = std::nullopt, const std::string &client = "com.a",
             std::int64_t clientType = 0)
{
    return RawGrant{.service = "kTCCService" + service,
                    .client = client,
                    .clientType = clientType,
                    .authValue = authValue,
                    .lastChangedAt =
                        time && *time >= 1 ? std::optional(seconds(*time)) : std::nullopt};
}

InstalledApp app(const std::string &bundleID, std::optional<bool> isSigned,
                 std::optional<std::string> developer, const std::string &name = "")
{
    InstalledApp result;
    result.bundleID = bundleID;
    result.displayName = name.empty() ? bundleID : name;
    result.appPath = "/Applications/" + result.displayName + ".app";
    result.isSigned = isSigned;
    result.developerName = std::move(developer);
    return result;
}

TEST(PrivacyDatabaseTest, ReadsTheAccessRowsOfADatabaseReadOnly)
{
    TempFolder temp;
    const auto db = temp.path() / "TCC.db";
    createDatabase(db, {
                           {"kTCCServiceCamera", "com.a", 0, 2, 0},
                           {"kTCCServiceMicrophone", "com.a", 0, 0, 1},
                           {std::nullopt, "com.b", 0, 2, 5},
                           {"kTCCServiceCamera", std::nullopt, 0, 2, 5},
                           {"kTCCServiceAccessibility", "/usr/local/bin/tool", 1, 2, -4},
                       });
    const auto before = std::filesystem::last_write_time(db);

    const auto read = DefaultPermissionAuditor::readGrants(db);
    EXPECT_TRUE(read.couldRead);
    EXPECT_EQ(read.rows, (std::vector<RawGrant>{
                             raw("Camera", 2),
                             raw("Microphone", 0, 1),
                             raw("Accessibility", 2, std::nullopt, "/usr/local/bin/tool", 1),
                         }));
    EXPECT_EQ(std::filesystem::last_write_time(db), before);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "TCC.db-journal"));
}

TEST(PrivacyDatabaseTest, DatabasesThatCannotBeReadGiveNoRows)
{
    TempFolder temp;
    const auto missing = temp.path() / "missing" / "TCC.db";
    const auto noColumn = temp.path() / "no-column.db";
    createDatabase(noColumn, {},
                   "service TEXT, client TEXT, client_type INTEGER, auth_value INTEGER");
    const auto noTable = temp.path() / "no-table.db";
    {
        sqlite3 *db = nullptr;
        sqlite3_open(noTable.c_str(), &db);
        execute(db, "CREATE TABLE other (x)");
        sqlite3_close(db);
    }
    const auto notSQLite = temp.path() / "text.db";
    SorrelSecurityTests::writeFile(notSQLite, std::string(4096, 'x'));
    const auto fifo = temp.path() / "fifo.db";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto folder = temp.path() / "folder.db";
    std::filesystem::create_directory(folder);

    for (const auto &path : {missing, noColumn, noTable, notSQLite, fifo, folder}) {
        const auto read = DefaultPermissionAuditor::readGrants(path);
        EXPECT_FALSE(read.couldRead) << path;
        EXPECT_TRUE(read.rows.empty()) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
}

// A reading that stops on an error is not a complete reading, though its rows are kept.
TEST(PrivacyDatabaseTest, AReadingCutShortByCorruptionIsNotReportedAsRead)
{
    TempFolder temp;
    const auto db = temp.path() / "TCC.db";
    std::vector<Row> rows;
    for (int i = 0; i < 400; ++i)
        rows.push_back(
            {"kTCCServiceCamera", "com.example." + std::string(200, 'a') + std::to_string(i)});
    createDatabase(db, rows);
    const auto size = std::filesystem::file_size(db);
    {
        // Overwrite the last page, a leaf of the table, with bytes that are no page at all.
        std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(size - 4096));
        const std::string garbage(4096, '\xA5');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    const auto read = DefaultPermissionAuditor::readGrants(db);
    EXPECT_FALSE(read.couldRead);
    EXPECT_GT(read.rows.size(), 0u);
    EXPECT_LT(read.rows.size(), rows.size());
}

TEST(PrivacyDatabaseTest, AHostileDatabaseEndsAsAnUnreadableOne)
{
    // A time near 2^62 seconds overflowed the conversion to the clock's count, and an endless
    // view in the table's place made the reading endless.
    TempFolder temp;
    const auto farFuture = temp.path() / "far-future.db";
    createDatabase(farFuture, {{"kTCCServiceCamera", "com.a", 0, 2, std::int64_t{1} << 62}});
    const auto read = DefaultPermissionAuditor::readGrants(farFuture);
    EXPECT_TRUE(read.couldRead);
    EXPECT_EQ(read.rows, std::vector<RawGrant>{raw("Camera", 2)});

    const std::string endless =
        "CREATE VIEW access AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
        "SELECT 'kTCCServiceCamera' AS service, 'com.a' AS client, 0 AS client_type, "
        "2 AS auth_value, n AS last_modified FROM r";
    struct Case
    {
        const char *name;
        std::string where;
        std::size_t rowsKept;
    };
    const Case cases[] = {{"endless rows", "", 50},
                          {"endless search for a row", " WHERE n < 0", 0}};
    for (const Case &c : cases) {
        const auto path = temp.path() / (std::string(c.name) + ".db");
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        execute(db, endless + c.where);
        sqlite3_close(db);
        const auto cut = DefaultPermissionAuditor::readGrants(
            path, {.maximumRows = 50, .maximumTime = std::chrono::milliseconds(20)});
        EXPECT_FALSE(cut.couldRead) << c.name;
        EXPECT_EQ(cut.rows.size(), c.rowsKept) << c.name;
    }
}

TEST(PrivacyDatabaseTest, RowsBecomeOneGrantPerApplicationAndType)
{
    const struct
    {
        const char *name;
        std::vector<RawGrant> rows;
        std::vector<AppPermissionGrant> grants;
    } cases[] = {
        {"granted camera without a time",
         {raw("Camera", 2, 0)},
         {{"com.a", AppPermissionType::camera, PermissionGrantStatus::granted, std::nullopt,
           std::nullopt}}},
        {"time one second after the epoch",
         {raw("Camera", 3, 1)},
         {{"com.a", AppPermissionType::camera, PermissionGrantStatus::limited, seconds(1),
           std::nullopt}}},
        {"unexpected auth values",
         {raw("Microphone", 5), raw("Camera", -1)},
         {{"com.a", AppPermissionType::microphone, PermissionGrantStatus::unknown, std::nullopt,
           std::nullopt},
          {"com.a", AppPermissionType::camera, PermissionGrantStatus::unknown, std::nullopt,
           std::nullopt}}},
        {"executable clients and unknown services are dropped",
         {raw("Camera", 2, 0, "/usr/bin/tool", 1), raw("Location", 2), raw("Bluetooth", 2)},
         {}},
        {"two folders merge with their place names",
         {raw("SystemPolicyDesktopFolder", 2, 10), raw("SystemPolicyDownloadsFolder", 0, 20)},
         {{"com.a", AppPermissionType::filesAndFolders, PermissionGrantStatus::granted, seconds(20),
           "Desktop: granted, Downloads: denied"}}},
        {"automation targets merge under the service name",
         {raw("AppleEvents", 2), raw("AppleEvents", 0, 7)},
         {{"com.a", AppPermissionType::automation, PermissionGrantStatus::granted, seconds(7),
           "kTCCServiceAppleEvents: granted, kTCCServiceAppleEvents: denied"}}},
        {"all denied stays denied",
         {raw("SystemPolicyDesktopFolder", 0), raw("SystemPolicyDocumentsFolder", 0)},
         {{"com.a", AppPermissionType::filesAndFolders, PermissionGrantStatus::denied, std::nullopt,
           "Desktop: denied, Documents: denied"}}},
        {"denied and unknown merge to unknown",
         {raw("SystemPolicyDesktopFolder", 0), raw("SystemPolicyDocumentsFolder", 1)},
         {{"com.a", AppPermissionType::filesAndFolders, PermissionGrantStatus::unknown,
           std::nullopt, "Desktop: denied, Documents: unknown"}}},
        {"limited wins over denied",
         {raw("SystemPolicyNetworkVolumes", 3), raw("SystemPolicyRemovableVolumes", 0)},
         {{"com.a", AppPermissionType::filesAndFolders, PermissionGrantStatus::limited,
           std::nullopt, "Network Volumes: limited, Removable Volumes: denied"}}},
        {"a single folder row has no detail",
         {raw("SystemPolicyDesktopFolder", 2)},
         {{"com.a", AppPermissionType::filesAndFolders, PermissionGrantStatus::granted,
           std::nullopt, std::nullopt}}},
        {"clients are kept apart",
         {raw("ScreenCapture", 2, 0, "com.a"), raw("ScreenCapture", 0, 0, "com.b")},
         {{"com.a", AppPermissionType::screenRecording, PermissionGrantStatus::granted,
           std::nullopt, std::nullopt},
          {"com.b", AppPermissionType::screenRecording, PermissionGrantStatus::denied, std::nullopt,
           std::nullopt}}},
    };
    for (const auto &c : cases) {
        auto grants = DefaultPermissionAuditor::makeGrants(c.rows);
        auto expected = c.grants;
        const auto byID = [](const auto &a, const auto &b) { return a.id() < b.id(); };
        std::sort(grants.begin(), grants.end(), byID);
        std::sort(expected.begin(), expected.end(), byID);
        EXPECT_EQ(grants, expected) << c.name;
    }
}

TEST(PermissionAuditorTest, ScoresCountGrantedPermissionsAndTheDeveloperWarning)
{
    const auto grant = [](AppPermissionType type, PermissionGrantStatus status) {
        return AppPermissionGrant{"com.a", type, status, std::nullopt, std::nullopt};
    };
    using T = AppPermissionType;
    const auto granted = PermissionGrantStatus::granted;
    const struct
    {
        const char *name;
        std::vector<AppPermissionGrant> grants;
        bool warning;
        std::int64_t score;
    } cases[] = {
        {"camera granted, microphone denied",
         {grant(T::camera, granted), grant(T::microphone, PermissionGrantStatus::denied)},
         false,
         8},
        {"full disk access and limited accessibility, unknown developer",
         {grant(T::fullDiskAccess, granted),
          grant(T::accessibility, PermissionGrantStatus::limited)},
         true,
         55},
        {"only denied and unknown",
         {grant(T::camera, PermissionGrantStatus::denied),
          grant(T::photos, PermissionGrantStatus::unknown)},
         false,
         0},
        {"only denied with the warning",
         {grant(T::camera, PermissionGrantStatus::denied)},
         true,
         15},
        {"four high and four ordinary",
         {grant(T::fullDiskAccess, granted), grant(T::accessibility, granted),
          grant(T::screenRecording, granted), grant(T::inputMonitoring, granted),
          grant(T::camera, granted), grant(T::microphone, granted), grant(T::contacts, granted),
          grant(T::automation, granted)},
         false,
         100},
        {"cap after the warning",
         {grant(T::fullDiskAccess, granted), grant(T::accessibility, granted),
          grant(T::screenRecording, granted), grant(T::inputMonitoring, granted),
          grant(T::camera, granted)},
         true,
         100},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DefaultPermissionAuditor::riskScore(c.grants, c.warning), c.score) << c.name;
}

TEST(PermissionAuditorTest, AuditProfilesInstalledApplicationsFromBothDatabases)
{
    TempFolder temp;
    const auto userDB = temp.path() / "user" / "TCC.db";
    const auto systemDB = temp.path() / "system" / "TCC.db";
    createDatabase(userDB,
                   {
                       {"kTCCServiceSystemPolicyAllFiles", "com.fifty-five", 0, 2, 0},
                       {"kTCCServiceAccessibility", "com.fifty-five", 0, 3, 0},
                       {"kTCCServiceContacts", "com.first-forty", 0, 2, 0},
                       {"kTCCServiceAddressBook", "com.first-forty", 0, 2, 0},
                       {"kTCCServiceScreenCapture", "com.first-forty", 0, 2, 0},
                       {"kTCCServiceCamera", "com.first-forty", 0, 2, 0},
                       {"kTCCServiceCamera", "com.not-installed", 0, 2, 0},
                       {"kTCCServiceSystemPolicyDesktopFolder", "com.second-forty", 0, 0, 0},
                   });
    createDatabase(systemDB,
                   {
                       {"kTCCServiceSystemPolicyAllFiles", "com.first-forty", 0, 0, 0},
                       {"kTCCServiceSystemPolicyDesktopFolder", "com.second-forty", 0, 2, 0},
                       {"kTCCServiceScreenCapture", "com.second-forty", 0, 2, 0},
                       {"kTCCServiceListenEvent", "com.second-forty", 0, 0, 0},
                   });
    const std::vector apps{
        app("com.first-forty", true, "First Ltd"),
        app("com.no-grants", false, std::nullopt),
        app("com.fifty-five", false, std::nullopt),
        app("com.second-forty", true, "Second Ltd"),
        app("com.second-forty", true, "Second Ltd", "Second copy"),
    };

    ProgressLog log;
    const auto before = SorrelCore::now();
    const auto report = DefaultPermissionAuditor(userDB, systemDB).audit(apps, log.callback());
    EXPECT_TRUE(report.couldReadUserTCCDatabase);
    EXPECT_TRUE(report.couldReadSystemTCCDatabase);
    EXPECT_FALSE(report.couldReadLocationData);
    EXPECT_GE(report.generatedAt, before);

    std::vector<std::pair<std::string, std::int64_t>> order;
    for (const auto &profile : report.profiles)
        order.emplace_back(profile.displayName, profile.riskScore);
    // camera 8 + screen recording 20 + full disk access denied 0 ... contacts 8 = 36 + 0 warning
    EXPECT_EQ(order, (std::vector<std::pair<std::string, std::int64_t>>{{"com.fifty-five", 55},
                                                                        {"com.first-forty", 36},
                                                                        {"com.second-forty", 28},
                                                                        {"Second copy", 28}}));

    const auto &first = report.profiles[1];
    std::vector<AppPermissionType> types;
    for (const auto &grant : first.grants)
        types.push_back(grant.permissionType);
    EXPECT_EQ(types,
              (std::vector{AppPermissionType::camera, AppPermissionType::contacts,
                           AppPermissionType::fullDiskAccess, AppPermissionType::screenRecording}));
    EXPECT_FALSE(first.hasUnknownDeveloperWarning);
    EXPECT_EQ(first.developerName, "First Ltd");
    EXPECT_TRUE(report.profiles[0].hasUnknownDeveloperWarning);
    EXPECT_EQ(report.profiles[2].grants, report.profiles[3].grants);
    EXPECT_EQ(report.profiles[2].grants.front().detail, "Desktop: denied, Desktop: granted");

    ASSERT_EQ(log.reports.size(), apps.size());
    EXPECT_EQ(log.reports[1], (SorrelCore::OperationProgress{2, 5, "com.no-grants"}));
    EXPECT_EQ(log.reports[4], (SorrelCore::OperationProgress{5, 5, "Second copy"}));
}

TEST(PermissionAuditorTest, TheDeveloperWarningNeedsASignatureAndADeveloper)
{
    TempFolder temp;
    const auto userDB = temp.path() / "TCC.db";
    std::vector<Row> rows;
    for (const char *id : {"com.unknown", "com.no-developer", "com.unsigned", "com.known"})
        rows.push_back({"kTCCServiceCamera", id, 0, 0, 0});
    createDatabase(userDB, rows);
    const std::vector apps{app("com.unknown", std::nullopt, "Dev"),
                           app("com.no-developer", true, std::nullopt),
                           app("com.unsigned", false, "Dev"), app("com.known", true, "Dev")};
    const auto report = DefaultPermissionAuditor(userDB, temp.path() / "missing.db").audit(apps);
    EXPECT_TRUE(report.couldReadUserTCCDatabase);
    EXPECT_FALSE(report.couldReadSystemTCCDatabase);
    ASSERT_EQ(report.profiles.size(), 4u);
    for (const auto &profile : report.profiles) {
        const bool known = profile.bundleID == "com.known";
        EXPECT_EQ(profile.hasUnknownDeveloperWarning, !known) << profile.bundleID;
        EXPECT_EQ(profile.riskScore, known ? 0 : 15) << profile.bundleID;
    }
    EXPECT_EQ(report.profiles.back().bundleID, "com.known");
}

TEST(PermissionAuditorTest, WithoutDatabasesTheReportIsEmptyAndSaysSo)
{
    TempFolder temp;
    const DefaultPermissionAuditor auditor(temp.path() / "a.db", temp.path() / "b.db");
    ProgressLog log;
    const auto report = auditor.audit({app("com.a", true, "A")}, log.callback());
    EXPECT_TRUE(report.profiles.empty());
    EXPECT_FALSE(report.couldReadUserTCCDatabase);
    EXPECT_FALSE(report.couldReadSystemTCCDatabase);
    EXPECT_EQ(log.reports.size(), 1u);
    EXPECT_TRUE(DefaultPermissionAuditor(temp.path() / "a.db").audit({}).profiles.empty());
}

} // namespace
} // namespace SorrelSecurity
