// Quitting while a quarantine of a large folder is under way: the application runs in a child
// process (this test program again, driving the real window), which is ended as soon as the
// quarantine has begun to write into its folder, either by closing its window or by SIGKILL;
// after the process has ended (and, when killed, the application has started once more), every
// file is either at its original path or in the quarantine with its record. And the quit key
// ends the application as closing its window does.

#include "SorrelApp/screens/CategoryResultView.h"
#include "SorrelApp/shell/CompositionRoot.h"
#include "persistence/Database.h"
#include "persistence/SQLiteQuarantineStore.h"
#include "support/Journey.h"
#include "testing/EventWaits.h"

#include <iostream>
#include <map>
#include <set>

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>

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
// the first one has reached the quarantine. Disabled, so that an ordinary run neither runs nor
// skips it; the parent below runs it, and it skips when run in any other way.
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

TEST_F(QuitJourneyChild, DISABLED_QuarantineThenQuit)
{
    open<CategoryResultView>(SidebarItem::systemJunk);
    click("scanButton");
    SORREL_WAIT_UNTIL(!environment->isScanning() &&
                          environment->categoryRuns().contains("system-junk"),
                      stepTimeoutMs);
    click("quarantineButton");
    answer("quarantineConfirmation", QStringLiteral("Quarantine"));

    // The first entry of the quarantine folder: the quarantine of the first item has begun.
    const fs::path quarantine = supportFolder() / "Quarantine";
    SORREL_WAIT_UNTIL(!SorrelTesting::folderEntries(quarantine).empty(), stepTimeoutMs);
    std::cout << movingMarker << (environment->isQuarantining() ? " while busy" : " after the end")
              << std::endl;
    if (qEnvironmentVariable(childVariable) == QStringLiteral("kill")) {
        // The parent ends the process now; it goes on as if nothing happened.
        SORREL_WAIT_UNTIL(!environment->isQuarantining(), stepTimeoutMs);
        return;
    }
    // The user quits: the window closes and the application ends, as the program's entry ends
    // it when its last window is closed.
    window->close();
    window.reset();
    environment.reset();
}

// The parent side: runs the child until it has quarantined its first item, ends it as `mode`
// says ("polite": the child closes its window; "kill": SIGKILL at once), and checks that no
// file is lost.
void quitDuringAQuarantine(const char *mode)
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
    environment.insert(QString::fromLatin1(childVariable), QString::fromLatin1(mode));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=QuitJourneyChild.DISABLED_QuarantineThenQuit"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(stepTimeoutMs));
    std::string output;
    while (output.find(movingMarker) == std::string::npos &&
           child.waitForReadyRead(4 * stepTimeoutMs))
        output += child.readAllStandardOutput().toStdString();
    ASSERT_NE(output.find(movingMarker), std::string::npos) << output;
    if (std::string_view(mode) == "kill")
        child.kill();
    ASSERT_TRUE(child.waitForFinished(4 * stepTimeoutMs)) << "the application did not end";
    output += child.readAllStandardOutput().toStdString();
    if (std::string_view(mode) == "polite") {
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
        ASSERT_EQ(child.exitCode(), 0) << output;
    }
    std::cout << output.substr(output.find(movingMarker)).substr(0, 40) << "\n";

    // A process killed outright leaves its last item half done: the next start settles it.
    if (std::string_view(mode) == "kill")
        SorrelApp::makeAppEnvironment().reset();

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
    // Every item folder of the quarantine, and every description beside one, belongs to a record.
    std::set<fs::path> recorded;
    for (const auto &[original, quarantined] : quarantinedAt)
        recorded.insert(quarantined.parent_path());
    for (const fs::path &entry : SorrelTesting::folderEntries(support / "Quarantine")) {
        const fs::path itemFolder =
            entry.extension() == ".item" ? entry.parent_path() / entry.stem() : entry;
        EXPECT_TRUE(recorded.contains(itemFolder)) << entry << " has no record";
    }
}

TEST(QuitJourney, QuitDuringAQuarantineLosesNoFile)
{
    quitDuringAQuarantine("polite");
}

TEST(QuitJourney, KilledDuringAQuarantineLosesNoFile)
{
    quitDuringAQuarantine("kill");
}

using QuitKeyJourney = Journeys::JourneyTest;

// Ctrl+Q did nothing: the quit key came from the Mac's application menu alone.
TEST_F(QuitKeyJourney, CtrlQEndsTheApplicationAsClosingTheWindowDoes)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTimer::singleShot(0, window.get(), [this] {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus != nullptr ? focus : window.get(), Qt::Key_Q, Qt::ControlModifier);
    });
    // Should the key do nothing, the loop ends all the same, with another status.
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    stuck.start(stepTimeoutMs);
    // The application's loop, as the program's entry runs it: it ends when its window closes.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window->isVisible());
}

} // namespace
