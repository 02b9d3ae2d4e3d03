#include "SorrelApp/shell/CompositionRoot.h"

#include "SorrelApp/cleanup/UnavailableQuarantineEngine.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "security/DefaultPermissionAuditor.h"
#include "security/DefaultSecurityAuditor.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <QTest>

#include <set>
#include <string>
#include <vector>

using namespace SorrelApp;
namespace fs = std::filesystem;

TEST(CompositionRoot, BuildsTheStateObjectOnTheDatabaseAndQuarantineOfTheHome)
{
    SorrelTesting::TempHome home("home");
    SorrelTesting::ScopedEnvironment config("XDG_CONFIG_HOME", (home / "config").c_str());
    const std::unique_ptr<AppEnvironment> environment = makeAppEnvironment();
    ASSERT_NE(environment, nullptr);

    const fs::path support = home.home() / ".local/share/com.quillmere.Sorrel";
    EXPECT_TRUE(fs::is_regular_file(support / "Sorrel.sqlite3"));
    EXPECT_TRUE(fs::is_directory(support / "Quarantine"));
    EXPECT_NE(environment->scanHistoryStore(), nullptr);
    EXPECT_NE(environment->quarantineStore(), nullptr);
    EXPECT_NE(environment->auditLogStore(), nullptr);
    EXPECT_NE(environment->scheduledTaskStore(), nullptr);
    EXPECT_NE(environment->reportStore(), nullptr);
    EXPECT_EQ(
        dynamic_cast<const UnavailableQuarantineEngine *>(environment->quarantineEngine().get()),
        nullptr);

    // The engines look at the system's own places, and at the user's home.
    const auto *permissions = dynamic_cast<const SorrelSecurity::DefaultPermissionAuditor *>(
        environment->permissionAuditor().get());
    ASSERT_NE(permissions, nullptr);
    EXPECT_EQ(permissions->systemTCCPath(),
              fs::path("/Library/Application Support/com.apple.TCC/TCC.db"));
    const auto *security = dynamic_cast<const SorrelSecurity::DefaultSecurityAuditor *>(
        environment->securityAuditor().get());
    ASSERT_NE(security, nullptr);
    EXPECT_EQ(security->homeDirectory(), home.home());
}

TEST(CompositionRoot, StartsRefusingTheQuarantineWhenTheDataFolderCannotBeMade)
{
    SorrelTesting::TempHome home("home");
    SorrelTesting::ScopedEnvironment config("XDG_CONFIG_HOME", (home / "config").c_str());
    // A file where the data folder should be: nothing can be made below it, even as root.
    const fs::path blocked = home / "blocked";
    SorrelTesting::writeFile(blocked, "not a folder");
    SorrelTesting::ScopedEnvironment dataHome("XDG_DATA_HOME", blocked.c_str());

    const std::unique_ptr<AppEnvironment> environment = makeAppEnvironment();
    ASSERT_NE(environment, nullptr);

    const fs::path file = home.home() / "file.txt";
    SorrelTesting::writeFile(file, "kept");
    std::optional<SorrelCore::QuarantineResult> result;
    environment->quarantineScanItems(
        {SorrelCore::ScanItem{.id = SorrelCore::Uuid::generate(),
                              .path = file,
                              .displayName = "file.txt",
                              .sizeBytes = 4,
                              .categoryID = "system-junk"}},
        [&result](SorrelCore::QuarantineResult done) { result = std::move(done); });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
    EXPECT_TRUE(result->quarantined.empty());
    ASSERT_EQ(result->failed.size(), 1U);
    EXPECT_EQ(result->failed.front().reason, UnavailableQuarantineEngine::unavailableReason);
    EXPECT_TRUE(fs::exists(file));
}

TEST(CompositionRoot, RemovesWhatAnArchiveEndedInTheMiddleLeftAndLogsIt)
{
    SorrelTesting::TempHome home("home");
    SorrelTesting::ScopedEnvironment config("XDG_CONFIG_HOME", (home / "config").c_str());
    const fs::path archive = home.home() / ".local/share/com.quillmere.Sorrel/Archive";
    SorrelTesting::writeFile(archive / "kept.txt-0A1B2C3D.zip", "zip");
    SorrelTesting::writeFile(archive / "kept.txt-0A1B2C3D.json", "{}");
    SorrelTesting::writeFile(archive / "lost.txt-11111111.zip", "zip without its index");
    SorrelTesting::writeFile(archive / "half.txt-22222222.zip.aB3dE9", "the zip layer's");

    const std::unique_ptr<AppEnvironment> environment = makeAppEnvironment();
    ASSERT_NE(environment, nullptr);
    EXPECT_EQ(SorrelTesting::folderEntries(archive),
              (std::vector<fs::path>{archive / "kept.txt-0A1B2C3D.json",
                                     archive / "kept.txt-0A1B2C3D.zip"}));
    std::set<std::string> logged;
    for (const auto &entry : environment->auditLogStore()->recent(10)) {
        EXPECT_EQ(entry.eventType, "archiveRecovery");
        logged.insert(entry.detail);
    }
    EXPECT_EQ(logged.size(), 2u);
}

TEST(CompositionRoot, SorrelsOwnFoldersAreTightenedAtStart)
{
    // Folders an earlier run made with the usual umask let any local user read the user's
    // quarantined files, archives and reports.
    const mode_t oldMask = umask(022);
    SorrelTesting::TempHome home("home");
    SorrelTesting::ScopedEnvironment config("XDG_CONFIG_HOME", (home / "config").c_str());
    const fs::path support = home.home() / ".local/share/com.quillmere.Sorrel";
    for (const char *folder : {"Quarantine", "Archive", "Reports"})
        fs::create_directories(support / folder);
    SorrelTesting::writeFile(support / "Reports/security-0A1B2C3D.json", "{}", 0600);
    for (const fs::path &folder :
         {support, support / "Quarantine", support / "Archive", support / "Reports"})
        fs::permissions(folder, fs::perms(0755));

    const std::unique_ptr<AppEnvironment> environment = makeAppEnvironment();
    umask(oldMask);
    ASSERT_NE(environment->quarantineStore(), nullptr);
    for (const fs::path &folder :
         {support, support / "Quarantine", support / "Archive", support / "Reports"})
        EXPECT_EQ(SorrelTesting::permissionBits(folder), 0700u) << folder;
    EXPECT_EQ(SorrelTesting::permissionBits(support / "Sorrel.sqlite3"), 0600u);
    EXPECT_EQ(SorrelTesting::permissionBits(support / "Reports/security-0A1B2C3D.json"), 0600u);
}
