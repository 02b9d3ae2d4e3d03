/*
 * Checks how a report file is named and written: the name comes from the kind, a token and the
 * format, and a write gives back either the file or the reason why there is none. The tests that
 * write make a TempHome first, because reportsDirectory() is then found under that folder; asking
 * for it earlier would not give the temporary place.
 */
#include "SorrelApp/state/ReportFile.h"

#include "platform/FileFacts.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace SorrelApp;
using SorrelCore::ReportFormat;
using SorrelCore::ReportKind;
using SorrelCore::Uuid;
using SorrelTesting::permissionBits;
using SorrelTesting::TempHome;

TEST(ReportFile, NamesFilesFromTheKindTheTokenAndTheFormat)
{
    // The name takes the first eight digits of the token in upper case, so 0a1b2c3d becomes
    // 0A1B2C3D. The extension is the format's full name, hence ".markdown".
    const Uuid token = *Uuid::fromText("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    struct Case
    {
        ReportKind kind;
        ReportFormat format;
        const char *name;
    };
    const Case cases[] = {
        {ReportKind::security, ReportFormat::json, "security-0A1B2C3D.json"},
        {ReportKind::photoCleanup, ReportFormat::markdown, "photoCleanup-0A1B2C3D.markdown"},
        {ReportKind::vulnerability, ReportFormat::pdf, "vulnerability-0A1B2C3D.pdf"},
        {ReportKind::scheduledMaintenance, ReportFormat::html,
         "scheduledMaintenance-0A1B2C3D.html"},
        {ReportKind::permissionAudit, ReportFormat::csv, "permissionAudit-0A1B2C3D.csv"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reportFileName(c.kind, c.format, token), c.name) << c.name;
}

TEST(ReportFile, WritesAPrivateFileWithAFreshNameUnderTheSupportFolder)
{
    TempHome home;
    EXPECT_EQ(reportsDirectory(), home.home() / ".local/share/com.quillmere.Sorrel/Reports");

    std::set<std::filesystem::path> files;
    // Kind and format stay the same, so only the token can tell the names apart. The set merges
    // equal paths, and three entries at the end mean three different files.
    for (int i = 0; i < 3; ++i) {
        const auto outcome =
            writeReportFile(reportsDirectory(), ReportKind::security, ReportFormat::json, "{}");
        ASSERT_TRUE(outcome.file) << outcome.failureReason.value_or("");
        EXPECT_EQ(outcome.failureReason, std::nullopt);
        EXPECT_EQ(outcome.file->parent_path(), reportsDirectory());
        EXPECT_TRUE(std::regex_match(outcome.file->filename().string(),
                                     std::regex("security-[0-9A-F]{8}\\.json")))
            << *outcome.file;
        EXPECT_EQ(SorrelPlatform::readSmallFile(*outcome.file), "{}");
        // With 0600 only the owner can read and write the file, and 0700 on the folder below keeps
        // other users from listing or entering it.
        EXPECT_EQ(permissionBits(*outcome.file), 0600u);
        files.insert(*outcome.file);
    }
    EXPECT_EQ(files.size(), 3u) << "every report gets its own file";
    EXPECT_EQ(permissionBits(reportsDirectory()), 0700u);
}

TEST(ReportFile, ALinkAtTheReportsFolderIsRefusedNotFollowed)
{
    // A Reports folder that was a link was followed, and a dangling one gave "File exists".
    TempHome home;
    // Only the parent is made, since the link has to stand where the Reports folder itself would
    // go.
    std::filesystem::create_directories(reportsDirectory().parent_path());
    std::filesystem::create_directories(home / "shared");
    struct Case
    {
        const char *name;
        std::filesystem::path target;
        std::string reason;
    };
    const Case cases[] = {
        {"a link to a folder", home / "shared",
         "A symbolic link stands at " + reportsDirectory().native() + "; it is not followed"},
        {"a dangling link", home / "nowhere",
         "A dangling symbolic link stands at " + reportsDirectory().native()},
    };
    for (const Case &c : cases) {
        std::filesystem::create_directory_symlink(c.target, reportsDirectory());
        const auto outcome =
            writeReportFile(reportsDirectory(), ReportKind::security, ReportFormat::json, "{}");
        EXPECT_EQ(outcome, (ReportFileOutcome{.file = std::nullopt, .failureReason = c.reason}))
            << c.name;
        // This removes the link and not its target, which frees the place for the next case and
        // leaves the shared folder to be checked after the loop.
        std::filesystem::remove(reportsDirectory());
    }
    // Nothing went through either link: the real folder is still empty, and the missing target was
    // not created.
    EXPECT_TRUE(std::filesystem::is_empty(home / "shared"));
    EXPECT_FALSE(std::filesystem::exists(home / "nowhere"));
}

TEST(ReportFile, GivesTheSystemsReasonWhenTheFolderCannotBeMade)
{
    TempHome home;
    // A plain file in the folder's place makes the write fail for every user, while missing
    // permissions would not stop root.
    SorrelTesting::writeFile(reportsDirectory(), "a file where the folder belongs");
    const auto outcome =
        writeReportFile(reportsDirectory(), ReportKind::storage, ReportFormat::csv, "a,b\n");
    EXPECT_EQ(outcome,
              (ReportFileOutcome{.file = std::nullopt, .failureReason = "Not a directory"}));
}
