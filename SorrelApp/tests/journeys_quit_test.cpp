// Quitting while a quarantine of a large folder is under way: the application runs in a child
// process (this test program again, driving the real window), which closes its window as soon
// as the first item has reached the quarantine; after the process has ended, every file is
// either at its original path or in the quarantine with its record.

#include "SorrelApp/screens/CategoryResultView.h"
#include "persistence/Database.h"
#include "persistence/SQLiteQuarantineStore.h"
#include "support/Journey.h"

#include <iostream>
#include <map>
#include <set>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

using namespace SorrelApp;
using Journeys::stepTimeoutMs;
namespace fs = std::filesystem;

namespace {

// Set in the child's environment: the child side runs only there.
constexpr const char *childVariable = "SORREL_QUIT_JOURNEY_CHILD";
constexpr const char *movingMarker = "first item quarantined";

// The large folder: many small files in nested folders, so that the quarantine of the whole
// takes a while after the first item has moved.
std::vector<fs::path> plantLargeFolder(const fs::path &folder)
{
    std::vector<fs::path> files;
    for (int outer = 0; outer < 40; ++outer)
        for (int inner = 0; inner < 100; ++inner) {
            const fs::path file = folder / ("part-" + std::to_string(outer)) /
                                  ("chunk-" + std::to_string(inner) + ".bin");
            SorrelTesting::writeFile(file, "chunk " + std::to_string(outer * 100 + inner));
            files.push_back(file);
        }
    return files;
}

// The child side: the user scans the system junk, quarantines every item and quits the moment
// the first one has reached the quarantine. Skipped unless run by the parent below.
class QuitJourneyChild : public Journeys::JourneyTest
{
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet(childVariable))
            GTEST_SKIP() << "runs only as the child of QuitJourney";
        JourneyTest::SetUp();
    }
    // The parent has written the home and set the environment.
    void prepareHome() override {}
};

TEST_F(QuitJourneyChild, QuarantineThenQuit)
{
    open<CategoryResultView>(SidebarItem::systemJunk);
    click("scanButton");
    QTRY_VERIFY_WITH_TIMEOUT(!environment->isScanning() &&
                                 environment->categoryRuns().contains("system-junk"),
                             stepTimeoutMs);
    click("quarantineButton");
    answer("quarantineConfirmation", QStringLiteral("Quarantine"));

    const fs::path quarantine = supportFolder() / "Quarantine";
    QTRY_VERIFY_WITH_TIMEOUT(!SorrelTesting::folderEntries(quarantine).empty(), stepTimeoutMs);
    std::cout << movingMarker << (environment->isQuarantining() ? " while busy" : " after the end")
              << std::endl;
    // The user quits: the window closes and the application ends, as the program's entry ends
    // it when its last window is closed.
    window->close();
    window.reset();
    environment.reset();
}

// The parent side.
TEST(QuitJourney, QuitDuringAQuarantineLosesNoFile)
{
    SorrelTesting::TempHome home("home");
    SorrelTesting::ScopedEnvironment config("XDG_CONFIG_HOME", (home / "config").c_str());
    const SorrelTesting::TestHomeLayout layout = SorrelTesting::writeTestHome(home.home());
    const fs::path largeFolder = home.home() / "Library/Caches/big-cache";
    std::vector<fs::path> files = plantLargeFolder(largeFolder);
    for (const fs::path &item : layout.systemJunk) {
        if (!fs::is_directory(item))
            files.push_back(item);
        else
            for (const auto &entry : fs::recursive_directory_iterator(item))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=QuitJourneyChild.QuarantineThenQuit")});
    ASSERT_TRUE(child.waitForStarted(stepTimeoutMs));
    ASSERT_TRUE(child.waitForFinished(4 * stepTimeoutMs)) << "the application did not end";
    const std::string output = child.readAllStandardOutput().toStdString();
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    ASSERT_EQ(child.exitCode(), 0) << output;
    ASSERT_NE(output.find(movingMarker), std::string::npos) << output;
    std::cout << output.substr(output.find(movingMarker)).substr(0, 60) << "\n";

    // Every file is in its place or below a quarantined item that the store lists.
    const fs::path support = home.home() / ".local/share/com.quillmere.Sorrel";
    auto database = std::make_shared<SorrelPersistence::Database>(support / "Sorrel.sqlite3");
    const SorrelPersistence::SQLiteQuarantineStore store(database);
    std::map<fs::path, fs::path> quarantinedAt; // original path -> quarantined path
    for (const auto &item : store.activeItems())
        quarantinedAt[item.originalPath] = item.quarantinedPath;
    for (const fs::path &file : files) {
        if (fs::exists(file))
            continue;
        bool found = false;
        for (const auto &[original, quarantined] : quarantinedAt) {
            const fs::path relative = file.lexically_relative(original);
            if (!relative.empty() && *relative.begin() != "..") {
                const fs::path moved = relative == "." ? quarantined : quarantined / relative;
                found = fs::exists(moved);
            }
            if (found)
                break;
        }
        EXPECT_TRUE(found) << file << " is neither in place nor in the quarantine with a record";
    }
    // Every item folder of the quarantine belongs to a record.
    std::set<fs::path> recorded;
    for (const auto &[original, quarantined] : quarantinedAt)
        recorded.insert(quarantined.parent_path());
    for (const fs::path &itemFolder : SorrelTesting::folderEntries(support / "Quarantine"))
        EXPECT_TRUE(recorded.contains(itemFolder)) << itemFolder << " has no record";
}

} // namespace
