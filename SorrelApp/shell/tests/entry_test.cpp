/*
 * Checks how the application starts: whether it can open a display, what it does when its data
 * folder is held, blocked or open to others, and what it says when it refuses. Some tests run the
 * real executable as a child process, through helpers that give it a throwaway home and
 * environment and reduce its end to a status and two texts; others call the entry functions
 * directly in this process. Tests of refused starts plant files beforehand and check afterwards
 * that they are untouched, because a refusal must happen before any of the user's data is moved or
 * recorded. Child runs often use the icon export, since that start ends by itself.
 */
#include "SorrelApp/shell/ApplicationEntry.h"

#include "SorrelApp/cleanup/QuarantineDescription.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/shell/MainWindow.h"
#include "SorrelApp/shell/RaiseRequests.h"
#include "core/Timestamp.h"
#include "core/Uuid.h"
#include "platform/DataFolderLock.h"
#include "platform/UniqueFd.h"
#include "testing/DisplaySockets.h"
#include "testing/EventWaits.h"
#include "testing/TempFolder.h"
#include "testing/VirtualXServer.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iomanip>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

using namespace SorrelApp;
namespace fs = std::filesystem;

namespace {

struct ProcessRun
{
    // Stays -1 when a run had to be killed at its time limit, so that it can match neither 0 nor
    // 1, the statuses the tests expect.
    int status = -1;
    QString out;
    QString err;
};

// The application's environment in a fresh home, with no display and no platform named unless
// `extra` names them.
QProcessEnvironment applicationEnvironment(const fs::path &home, const fs::path &dataHome,
                                           const std::map<QString, QString> &extra)
{
    // Starts from the test's own environment so that the child keeps whatever it needs to load and
    // run. The order below matters: the folders replace inherited values, the display variables
    // are then removed, and `extra` comes last so that it can put them back.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.string()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(dataHome.string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
    // A runtime folder of its own, so that nothing but the export's own texts is written.
    const fs::path runtime = home / ".runtime";
    // Also makes `home` when it does not exist yet, which startApplication needs as the child's
    // working directory.
    fs::create_directories(runtime);
    // Sets exactly 0700 whatever the umask left. Qt complains on standard error about a runtime
    // folder with other permissions, and the tests compare that stream word for word.
    fs::permissions(runtime, fs::perms::owner_all);
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    // Without this, a test run from a desktop session would pass its own display on to the child,
    // and the cases that expect no display would open a window there.
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(name);
    for (const auto &[name, value] : extra)
        environment.insert(name, value);
    return environment;
}

// Only starts the process and does not wait. The caller keeps `process` alive, waits for its end
// and then calls endedRun.
void startApplication(QProcess &process, const fs::path &home, const fs::path &dataHome,
                      const QStringList &arguments, const std::map<QString, QString> &extra = {})
{
    // Environment and working directory take effect only when set before start(). With the home as
    // working directory, a relative export path such as icon.png ends up at home/icon.png.
    process.setProcessEnvironment(applicationEnvironment(home, dataHome, extra));
    process.setWorkingDirectory(QString::fromStdString(home.string()));
    // QStringLiteral needs a string literal, so SORREL_EXECUTABLE must be defined by the build as
    // a quoted path.
    process.start(QStringLiteral(SORREL_EXECUTABLE), arguments);
}

// What the ended process said and the status it ended with (-1 when it crashed).
ProcessRun endedRun(QProcess &process)
{
    // exitCode() means something only after a normal exit, hence the check. Reading the two
    // streams empties them, so a second call on the same process would return empty texts.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Runs the application with `arguments` in a fresh home, with no display and no platform named
// unless `extra` names them.
ProcessRun runApplication(const fs::path &home, const fs::path &dataHome,
                          const QStringList &arguments,
                          const std::map<QString, QString> &extra = {})
{
    QProcess process;
    startApplication(process, home, dataHome, arguments, extra);
    // Gives up after two minutes. The wait blocks this thread without handling its window events,
    // so a test whose own window must react to the child uses startApplication and
    // SORREL_WAIT_UNTIL instead.
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Waits for the killed process to be gone, so that the QProcess is not destroyed while its
        // child still runs. What the child had written is dropped and the default ProcessRun
        // returned.
        process.waitForFinished();
        return {};
    }
    return endedRun(process);
}

// Ends a process that a test left running, however the test ended.
struct KillAtEnd
{
    // Held by reference, so the guard must be declared after the process. It is then destroyed
    // first, while the QProcess still exists.
    QProcess &process;
    ~KillAtEnd()
    {
        // A process that ended as expected is left alone; only a test that returned early or
        // failed gets here with one still running.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// A quarantine in the middle of its move in `quarantine`: the item in its item folder, its
// note beside it naming `original`. Returns the item folder's name.
std::string plantUnfinishedQuarantine(const fs::path &quarantine, const fs::path &original)
{
    // Makes the folder the item came from but not the file itself. If `original` exists after a
    // run, that run moved the item back.
    fs::create_directories(original.parent_path());
    // One name ties the two together: the folder `<id>` holds the item and the file `<id>.pending`
    // beside it is its note.
    const std::string itemFolder = SorrelCore::Uuid::generate().toText();
    SorrelTesting::writeFile(quarantine / itemFolder / original.filename(), "report");
    SorrelTesting::writeFile(quarantine / (itemFolder + ".pending"), original.native());
    return itemFolder;
}

// A quarantined item that no record lists, told of by its description in `quarantine`, as start-up
// would record it again. Returns the description's path.
fs::path plantDescribedItem(const fs::path &quarantine, const fs::path &original)
{
    // Names the item folder and the description beside it. The record's own id, generated below,
    // is a different one.
    const std::string itemFolder = SorrelCore::Uuid::generate().toText();
    SorrelTesting::writeFile(quarantine / itemFolder / original.filename(), "kept");
    const SorrelCore::Timestamp now = SorrelCore::now();
    const fs::path description = quarantine / (itemFolder + ".item");
    // The fields must agree with the planted file: sizeBytes is 4 because "kept" has four bytes.
    // Both times derive from the single `now`, so the retention is exactly 24 * 30 = 720 hours.
    SorrelTesting::writeFile(description,
                             QuarantineDescription::text(
                                 {.id = SorrelCore::Uuid::generate(),
                                  .originalPath = original,
                                  .quarantinedPath = quarantine / itemFolder / original.filename(),
                                  .categoryID = "userCaches",
                                  .sizeBytes = 4,
                                  .checksum = "",
                                  .quarantinedAt = now,
                                  .retentionExpiresAt = now + std::chrono::hours(24 * 30)}));
    return description;
}

} // namespace

// The cases share one home, so the first run makes the database and the quarantine folder and the
// later ones start over what it left.
TEST(Entry, ExportsTheIconWithoutADisplayAfterCreatingTheDatabaseAndQuarantine)
{
    SorrelTesting::TempFolder folder("sorrel-entry");
    const fs::path home = folder / "home";
    const fs::path dataHome = home / ".local/share";
    fs::create_directories(dataHome);
    // The expected output repeats the path as it was given, so a relative one is not turned into
    // an absolute one. A failed export leaves standard output empty and gives the system's reason
    // on standard error.
    const struct
    {
        const char *name;
        QString path;
        int status;
        QString out;
        QString err;
    } cases[] = {
        {"a writable path", "icon.png", 0, "wrote icon to icon.png\n", ""},
        {"an absolute path", QString::fromStdString((folder / "abs.png").string()), 0,
         "wrote icon to " + QString::fromStdString((folder / "abs.png").string()) + "\n", ""},
        {"a missing folder", "missing/folder/icon.png", 1, "",
         "icon export failed: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        // No platform is passed, so the application has to pick the offscreen one for itself;
        // otherwise the missing display would stop it.
        const ProcessRun run = runApplication(home, dataHome, {"--export-icon", c.path});
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err.toStdString();
        EXPECT_EQ(run.out, c.out) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(run.err, QString()) << c.name;
            // Finds the file where the child wrote it: icon.png was resolved against the child's
            // working directory, which is `home`, not against this test's.
            const fs::path written = fs::path(c.path.toStdString()).is_absolute()
                                         ? fs::path(c.path.toStdString())
                                         : home / c.path.toStdString();
            // A file that is missing or cannot be decoded gives a null image of size 0 x 0, so the
            // size check also proves that a readable image was written.
            const QImage icon(QString::fromStdString(written.string()));
            EXPECT_EQ(icon.size(), QSize(1024, 1024)) << c.name;
        } else {
            EXPECT_EQ(run.err, c.err) << c.name;
            // The export must not create the folders missing from its path; it fails instead.
            EXPECT_FALSE(fs::exists(home / "missing")) << c.name;
        }
        // The state object was built first, database and quarantine folder included.
        EXPECT_TRUE(fs::is_regular_file(dataHome / "com.quillmere.Sorrel/Sorrel.sqlite3"))
            << c.name;
        EXPECT_TRUE(fs::is_directory(dataHome / "com.quillmere.Sorrel/Quarantine")) << c.name;
    }
}

TEST(Entry, EndsWithOneClearLineWhenNoDisplayCanBeOpened)
{
    SorrelTesting::TempFolder folder("sorrel-entry");
    const fs::path home = folder / "home";
    const fs::path dataHome = home / ".local/share";
    fs::create_directories(dataHome);
    // An X server that went away (a stale DISPLAY), or one that refused Sorrel for want of its
    // cookie (a wrong or missing XAUTHORITY), ended in the toolkit's abort, status 134.
    SorrelTesting::UnusedX11Display gone = SorrelTesting::unusedX11Display();
    ASSERT_GE(gone.number, 0);
    // Closes the socket that was listening at this display number, which leaves a number where
    // nothing answers.
    gone.listening.reset();
    const QString goneName = ":" + QString::number(gone.number);
    SorrelTesting::VirtualXServer server(folder / "server");
    // A machine without the X server skips the test, while a server that is installed but did not
    // come up is a failure.
    if (!server.installed())
        GTEST_SKIP() << server.error();
    ASSERT_TRUE(server.running()) << server.error();
    const QString refusing = QString::fromStdString(server.display());
    // The part that both refusals share. The server's own words follow in quotes, which is how the
    // two cookie cases are told apart.
    const QString refused = "Sorrel cannot open the display \"" + refusing +
                            "\" (DISPLAY): the X server there refused the connection, saying ";
    const struct
    {
        const char *name;
        std::map<QString, QString> environment;
        QString err;
    } cases[] = {
        {"no display set", {}, QString::fromLatin1(noDisplayMessage) + "\n"},
        {"a display where no X server answers",
         {{"DISPLAY", goneName}},
         "Sorrel cannot open the display \"" + goneName +
             "\" (DISPLAY): no X server answers there.\n"},
        {"a server that holds another cookie",
         {{"DISPLAY", refusing},
          {"XAUTHORITY", QString::fromStdString(server.wrongAuthority().native())}},
         refused + "\"Invalid MIT-MAGIC-COOKIE-1 key\" (check XAUTHORITY).\n"},
        {"a server whose cookie is nowhere",
         {{"DISPLAY", refusing},
          {"XAUTHORITY", QString::fromStdString(server.missingAuthority().native())}},
         refused + "\"Authorization required, but no authorization protocol specified\" (check "
                   "XAUTHORITY).\n"},
    };
    for (const auto &c : cases) {
        // An ordinary start without arguments, since an export would need no display. One home
        // serves all cases, so the folder check at the end of each also covers those before it.
        const ProcessRun run = runApplication(home, dataHome, {}, c.environment);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, QString()) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        // It ended before the state object was built.
        EXPECT_FALSE(fs::exists(dataHome / "com.quillmere.Sorrel")) << c.name;
    }
}

TEST(Entry, OpensItsWindowOnAnXServerThatHoldsItsCookie)
{
    SorrelTesting::TempFolder folder("sorrel-entry");
    const fs::path home = folder / "home";
    const fs::path dataHome = home / ".local/share";
    fs::create_directories(dataHome);
    // Like xvfb-run's, a server that starts over when its last client leaves.
    SorrelTesting::VirtualXServer server(folder / "server", {.startsOverWhenLeft = true});
    if (!server.installed())
        GTEST_SKIP() << server.error();
    ASSERT_TRUE(server.running()) << server.error();
    // The screenshot tour shows the window, writes it and ends the application.
    const fs::path shots = folder / "shots";
    // No platform is named and WAYLAND_DISPLAY is gone, so the only way to a window is through
    // DISPLAY with the right cookie. The light appearance matches the file name looked for below.
    const ProcessRun run =
        runApplication(home, dataHome, {},
                       {{"DISPLAY", QString::fromStdString(server.display())},
                        {"XAUTHORITY", QString::fromStdString(server.rightAuthority().native())},
                        {"SORREL_SCREENSHOT_DIR", QString::fromStdString(shots.native())},
                        {"SORREL_APPEARANCE", "light"},
                        {"SORREL_REDUCE_MOTION", "1"}});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(fs::is_regular_file(shots / "dashboard-light.png")) << run.err.toStdString();
}

// Calls unopenableDisplay in this process. It returns the sentence to refuse with, or nullopt when
// the start may go on.
TEST(Entry, OpensTheWindowOnlyWhereADisplayAnswersOrAPlatformIsNamed)
{
    // Serves as XDG_RUNTIME_DIR further down, the folder in which a Wayland display name such as
    // wayland-1 is looked up.
    SorrelTesting::TempFolder runtime("sorrel-entry");
    SorrelTesting::VirtualXServer answering(runtime / "server");
    if (!answering.installed())
        GTEST_SKIP() << answering.error();
    ASSERT_TRUE(answering.running()) << answering.error();
    SorrelTesting::UnusedX11Display gone = SorrelTesting::unusedX11Display();
    ASSERT_GE(gone.number, 0);
    gone.listening.reset();
    // Nothing here speaks Wayland. A listening socket lets a connection succeed even though nobody
    // accepts it, and that is enough for the check. It must stay open until the loop ends;
    // wayland-2 has no socket at all.
    const SorrelPlatform::UniqueFd compositor =
        SorrelTesting::listenAtLocalSocket((runtime / "wayland-1").native(), false);
    ASSERT_TRUE(compositor.valid());
    const std::string live = answering.display();
    const std::string stale = ":" + std::to_string(gone.number);
    // Has no full stop, because the sentence either ends there or goes on with "; nor" and the
    // Wayland display.
    const std::string staleX =
        "Sorrel cannot open the display \"" + stale + "\" (DISPLAY): no X server answers there";
    // An empty `display` or `waylandDisplay` is put into the environment as an empty value, and
    // the check has to treat it like a variable that is not set. A null `platform` stands for none
    // named.
    const struct
    {
        const char *name;
        const char *platform;
        std::string display;
        std::string waylandDisplay;
        QStringList arguments;
        std::optional<std::string> expected;
    } cases[] = {
        {"nothing set", nullptr, "", "", {"sorrel"}, noDisplayMessage},
        {"an X display that answers", nullptr, live, "", {"sorrel"}, std::nullopt},
        {"an X display that has gone", nullptr, stale, "", {"sorrel"}, staleX + "."},
        {"a Wayland display that answers", nullptr, "", "wayland-1", {"sorrel"}, std::nullopt},
        {"a gone X display beside a Wayland one that answers",
         nullptr,
         stale,
         "wayland-1",
         {"sorrel"},
         std::nullopt},
        {"neither answers",
         nullptr,
         stale,
         "wayland-2",
         {"sorrel"},
         staleX + "; nor \"wayland-2\" (WAYLAND_DISPLAY): no Wayland compositor answers there."},
        {"the offscreen platform", "offscreen", stale, "", {"sorrel"}, std::nullopt},
        {"a platform argument",
         nullptr,
         "",
         "",
         {"sorrel", "-platform", "offscreen"},
         std::nullopt},
        {"a platform argument with two dashes",
         nullptr,
         stale,
         "",
         {"sorrel", "--platform", "offscreen"},
         std::nullopt},
        {"the platform flag last", nullptr, "", "", {"sorrel", "-platform"}, noDisplayMessage},
    };
    SorrelTesting::ScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR", runtime.path().c_str());
    SorrelTesting::ScopedEnvironment authority("XAUTHORITY", answering.rightAuthority().c_str());
    // One display that answers is enough: a gone X display beside a live Wayland one passes, and
    // both are named only when neither answers. A named platform passes even with a stale DISPLAY,
    // but a closing -platform without a value names nothing.
    for (const auto &c : cases) {
        SorrelTesting::ScopedEnvironment platform("QT_QPA_PLATFORM", c.platform);
        SorrelTesting::ScopedEnvironment display("DISPLAY", c.display.c_str());
        SorrelTesting::ScopedEnvironment wayland("WAYLAND_DISPLAY", c.waylandDisplay.c_str());
        // Takes over the connection made by the check. While it stays open, a server that starts
        // over when its last client leaves cannot do so between the check and the toolkit's own
        // connection.
        SorrelPlatform::X11Connection opened;
        EXPECT_EQ(unopenableDisplay(c.arguments, &opened), c.expected) << c.name;
        // The check's connection to the X server that answered, to be held past the toolkit's.
        EXPECT_EQ(opened.open(), c.display == live) << c.name;
    }
}

// The function works through QT_QPA_PLATFORM, which Qt reads when the application object is built,
// so a real start has to call it before that. Here only the variable is examined.
TEST(Entry, ChoosesTheDisplayLessPlatformOnlyForAnExport)
{
    const struct
    {
        const char *name;
        QStringList arguments;
        const char *platformBefore;
        // Empty also stands for a variable that is not set, as qEnvironmentVariable returns a null
        // string then and that compares equal to an empty one.
        QString platformAfter;
    } cases[] = {
        {"an export", {"sorrel", "--export-icon", "x.png"}, nullptr, "offscreen"},
        {"an export with a platform named", {"sorrel", "--export-icon", "x.png"}, "xcb", "xcb"},
        {"the flag last", {"sorrel", "--export-icon"}, nullptr, ""},
        {"an ordinary start", {"sorrel"}, nullptr, ""},
    };
    for (const auto &c : cases) {
        SorrelTesting::ScopedEnvironment platform("QT_QPA_PLATFORM", c.platformBefore);
        // A platform the user named wins over the export's choice, so xcb stays xcb. The flag
        // without a path after it is not an export and changes nothing.
        choosePlatformForIconExport(c.arguments);
        EXPECT_EQ(qEnvironmentVariable("QT_QPA_PLATFORM"), c.platformAfter) << c.name;
    }
}

TEST(Entry, GivesEveryWindowTheDrawnIcon)
{
    // Sets the icon for the whole application; windows without an icon of their own take it from
    // there.
    applyApplicationIcon();
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int side : windowIconSizes)
        EXPECT_TRUE(icon.availableSizes().contains(QSize(side, side))) << side;
    // QIcon scales a pixmap down but not up, so getting the full 512 x 512 shows that the icon
    // holds a drawing at least that large.
    const QImage large = icon.pixmap(QSize(512, 512)).toImage();
    ASSERT_EQ(large.size(), QSize(512, 512));
    // Transparent outside the rounded square, the dark ground inside it.
    EXPECT_EQ(large.pixelColor(0, 0).alpha(), 0);
    // Halfway across and 20 pixels below the top edge, away from the rounded corners. Only the
    // opacity is compared, not the colour.
    EXPECT_EQ(large.pixelColor(256, 20).alpha(), 255);
}

// What a refusing start showed before its loop ended: the box's texts and width.
struct ShownRefusal
{
    QString text;
    QString informativeText;
    // Remains 0, with both texts empty, when no box was seen, so the caller's comparisons then
    // fail.
    int width = 0;
};

// Runs `refuse`, closing its box once it shows (and ending its loop after 20 s anyway).
ShownRefusal closeTheRefusal(const std::function<int()> &refuse, int &status)
{
    ShownRefusal shown;
    // `refuse` does not return while its box is open, so the box has to be closed from inside the
    // loop it runs. A timer started beforehand still fires there.
    QTimer closer;
    int ticks = 0;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // The list includes hidden widgets too, so a box counts only once it is visible and has
        // its real width.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible()) {
                // Copied before accept(), since the box may be gone as soon as `refuse` goes on.
                shown = {box->text(), box->informativeText(), box->width()};
                box->accept();
                return;
            }
        }
        // 2000 ticks of 10 ms make the 20 seconds. Quitting lets `refuse` return without a box
        // having been recorded, so the test fails instead of hanging.
        if (++ticks > 2000)
            QCoreApplication::quit();
    });
    closer.start(10);
    status = refuse();
    return shown;
}

TEST(Entry, ARefusedStartSaysWhyInABoxOfTheNormalWidthAndEndsWithAnError)
{
    SorrelTesting::TempFolder folder("sorrel-entry");
    // A socket left by a Sorrel that ended without removing it: nothing answers there.
    const fs::path stale = folder / "Sorrel.socket";
    {
        // The descriptor closes at the end of this block, but the socket's file stays on disk, and
        // connecting to it is refused.
        const SorrelPlatform::UniqueFd gone = SorrelTesting::listenAtLocalSocket(stale, false);
        ASSERT_TRUE(gone.valid());
    }
    const std::string reason = "A folder stands at /data/Sorrel.lock, where Sorrel keeps its "
                               "lock; Sorrel needs a plain file there.";
    // Each refusal writes to the streams it is given, so its output can be captured here without a
    // child process.
    const struct
    {
        const char *name;
        std::function<int(std::ostream &, std::ostream &)> refuse;
        QString text;
        QString informativeText;
        std::string err;
    } cases[] = {
        {"the running Sorrel cannot be reached",
         [&](std::ostream &out, std::ostream &err) {
             // The time allowed for reaching the running Sorrel; kept short because nothing will
             // answer at this socket.
             return refuseSecondStart({"sorrel"}, QString::fromStdString(stale.native()),
                                      std::chrono::milliseconds(300), out, err);
         },
         QString::fromUtf8(alreadyRunningText), QString::fromUtf8(runningOneUnreachableText),
         "Sorrel is already running.\n"},
        {"the lock cannot be held",
         [&](std::ostream &out, std::ostream &err) {
             // The same reason has to appear in the box, as its informative text, and on standard
             // error, followed by a line break.
             return refuseStart(reason, {"sorrel"}, out, err);
         },
         QString::fromUtf8(cannotStartText), QString::fromStdString(reason), reason + "\n"},
    };
    for (const auto &c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        int status = 0;
        const ShownRefusal shown = closeTheRefusal([&] { return c.refuse(out, err); }, status);
        EXPECT_EQ(status, 1) << c.name;
        EXPECT_EQ(shown.text, c.text) << c.name;
        EXPECT_EQ(shown.informativeText, c.informativeText) << c.name;
        EXPECT_GE(shown.width, messageBoxMinimumWidth) << c.name;
        EXPECT_EQ(err.str(), c.err) << c.name;
        EXPECT_EQ(out.str(), "") << c.name;
    }
}

// A second start brings the running window to the front, says so on standard error and ends at
// once: the first is this test, holding the data folder and listening as the application does.
TEST(Entry, ASecondStartBringsTheRunningWindowToTheFrontAndEndsAtOnce)
{
    SorrelTesting::TempFolder folder("sorrel-entry");
    const fs::path home = folder / "home";
    const fs::path dataHome = home / ".local/share";
    const fs::path support = dataHome / "com.quillmere.Sorrel";
    // Held by this process until the test ends, so the child finds the data folder taken for its
    // whole life.
    const SorrelPlatform::DataFolderLock first(support);
    ASSERT_TRUE(first.held()) << first.error();

    MainWindow window(new QWidget, nullptr, true);
    window.showMinimized();
    // Takes the focus away from the main window. The window is then both minimized and inactive,
    // so its becoming active later can only come from the child's request.
    QWidget other;
    other.show();
    other.activateWindow();
    SORREL_WAIT_UNTIL(other.isActiveWindow(), SorrelTesting::eventWaitMs);
    ASSERT_TRUE(window.isMinimized());
    // Declared after the window because its callback refers to it: the listener is destroyed first
    // and cannot call into a window that is gone.
    const RaiseRequestListener listener(raiseSocketPath(support),
                                        [&window] { window.bringToFront(); });
    ASSERT_TRUE(listener.isListening());

    QProcess second;
    const KillAtEnd killed{second};
    // With a platform named the display check lets the child through, so what stops it is the held
    // data folder.
    startApplication(second, home, dataHome, {}, {{"QT_QPA_PLATFORM", "offscreen"}});
    // A second start that showed a box instead would not end by itself.
    SORREL_WAIT_UNTIL(second.state() == QProcess::NotRunning, SorrelTesting::eventWaitMs);
    // Read only now that the process has ended, when both its status and its complete output are
    // available.
    const ProcessRun run = endedRun(second);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Sorrel is already running.\n");
    EXPECT_EQ(run.out, "");
    SORREL_WAIT_UNTIL(window.isActiveWindow(), SorrelTesting::eventWaitMs);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    // This process took the lock but builds no database, so one found here would have been made by
    // the child before it gave up.
    EXPECT_FALSE(fs::exists(support / "Sorrel.sqlite3"));
}

// Two real starts on one data folder: the first listens for the second (replacing the socket
// an earlier Sorrel left behind), which ends at once, and the first goes on.
TEST(Entry, TheRunningApplicationAnswersASecondStart)
{
    SorrelTesting::TempFolder folder("sorrel-entry");
    const fs::path home = folder / "home";
    const fs::path dataHome = home / ".local/share";
    const fs::path support = dataHome / "com.quillmere.Sorrel";
    fs::create_directories(support);
    // Set explicitly because a start refuses a data folder that group or others may write, which a
    // loose umask could have left here.
    fs::permissions(support, fs::perms::owner_all);
    const fs::path socket = raiseSocketPath(support).toStdString();
    {
        // Closed at the end of the block while its file stays, so the first start finds its socket
        // path already taken.
        const SorrelPlatform::UniqueFd leftBehind =
            SorrelTesting::listenAtLocalSocket(socket, false);
        ASSERT_TRUE(leftBehind.valid());
    }
    const std::map<QString, QString> offscreen{{"QT_QPA_PLATFORM", "offscreen"}};
    QProcess running;
    const KillAtEnd killed{running};
    startApplication(running, home, dataHome, {}, offscreen);
    // Succeeds as soon as the first start answers, which shows that it holds the folder and
    // listens. The second condition ends the wait early if that process gave up instead.
    SORREL_WAIT_UNTIL(
        askRunningSorrelToRaise(raiseSocketPath(support), std::chrono::milliseconds(100)) ||
            running.state() == QProcess::NotRunning,
        SorrelTesting::eventWaitMs);
    ASSERT_EQ(running.state(), QProcess::Running) << endedRun(running).err.toStdString();

    // The one that answers is a separate process this time, so the blocking run is fine here.
    const ProcessRun second = runApplication(home, dataHome, {}, offscreen);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "Sorrel is already running.\n");
    EXPECT_EQ(running.state(), QProcess::Running);
}

// A start that cannot hold the lock (two such starts at one instant each settled what the other
// was moving) puts nothing right, says what stands in the way and ends with an error.
TEST(Entry, AStartThatCannotHoldTheLockPutsNothingRightAndEndsWithAnError)
{
    // `plant` and `err` are separate because the two paths can differ: the files are planted and
    // checked in the real folder, while the message names the path as Sorrel was given it.
    const struct
    {
        const char *name;
        // Plants the obstacle; returns the data folder as it really is (a link's target).
        std::function<fs::path(const fs::path &support)> plant;
        std::function<std::string(const fs::path &support)> err;
    } cases[] = {
        {"a folder at the lock's path",
         [](const fs::path &support) {
             fs::create_directories(support / "Sorrel.lock");
             return support;
         },
         [](const fs::path &support) {
             return "A folder stands at " + (support / "Sorrel.lock").native() +
                    ", where Sorrel keeps its lock; Sorrel needs a plain file there.\n";
         }},
        {"a dangling symbolic link at the lock's path",
         [](const fs::path &support) {
             fs::create_directories(support);
             // Nothing is ever made at `gone`, so the link leads nowhere.
             fs::create_symlink(support / "gone", support / "Sorrel.lock");
             return support;
         },
         [](const fs::path &support) {
             return "A dangling symbolic link stands at " + (support / "Sorrel.lock").native() +
                    ", where Sorrel keeps its lock; Sorrel needs a plain file there.\n";
         }},
        {"the data folder a symbolic link",
         [](const fs::path &support) {
             // Made first because this also creates the parent folder, in which the link is then
             // placed.
             const fs::path target = support.parent_path() / "elsewhere";
             fs::create_directories(target);
             fs::create_symlink(target, support);
             return target;
         },
         [](const fs::path &support) {
             return "A symbolic link stands at " + support.native() +
                    ", where Sorrel keeps its data; Sorrel does not follow it, and needs a "
                    "folder there.\n";
         }},
    };
    for (const auto &c : cases) {
        SorrelTesting::TempFolder folder("sorrel-entry");
        const fs::path home = folder / "home";
        const fs::path dataHome = home / ".local/share";
        const fs::path support = dataHome / "com.quillmere.Sorrel";
        // Every case has a fresh folder, so no obstacle or planted item carries over to the next.
        const fs::path real = c.plant(support);
        const fs::path original = home / "Downloads" / "report.txt";
        const std::string itemFolder = plantUnfinishedQuarantine(real / "Quarantine", original);

        // An export goes through the same start-up as an ordinary start but shows no window or
        // box, so a refused one still ends by itself.
        const ProcessRun run = runApplication(home, dataHome, {"--export-icon", "icon.png"});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.err.toStdString(), c.err(support)) << c.name;
        // The export needs nothing of the data folder and is still made.
        EXPECT_EQ(run.out, "wrote icon to icon.png\n") << c.name;
        EXPECT_FALSE(fs::exists(real / "Sorrel.sqlite3")) << c.name;
        // Had the note been acted on, the item would be back at this path and gone from the
        // quarantine.
        EXPECT_FALSE(fs::exists(original)) << c.name;
        EXPECT_EQ(SorrelTesting::readFile(real / "Quarantine" / itemFolder / "report.txt"),
                  "report")
            << c.name;
        EXPECT_TRUE(fs::exists(real / "Quarantine" / (itemFolder + ".pending"))) << c.name;
    }
}

TEST(Entry, ASecondStartOnTheSameDataFolderPutsNothingRightAndEndsWithAnError)
{
    // A second Sorrel started during a quarantine moved the item back while the first still
    // reported it quarantined.
    SorrelTesting::TempFolder folder("sorrel-entry");
    const fs::path home = folder / "home";
    const fs::path dataHome = home / ".local/share";
    const fs::path support = dataHome / "com.quillmere.Sorrel";
    const fs::path original = home / "Downloads" / "report.txt";
    const std::string itemFolder = plantUnfinishedQuarantine(support / "Quarantine", original);

    {
        // The lock is held just for this block. Its release at the end is what lets the later run
        // succeed on the same folder.
        const SorrelPlatform::DataFolderLock first(support);
        ASSERT_TRUE(first.held());
        const ProcessRun run = runApplication(home, dataHome, {"--export-icon", "icon.png"});
        EXPECT_EQ(run.status, 1) << run.err.toStdString();
        EXPECT_EQ(run.err, "Sorrel is already running.\n");
        // The export needs nothing of the data folder and is still made.
        EXPECT_EQ(run.out, "wrote icon to icon.png\n");
        EXPECT_EQ(QImage(QString::fromStdString((home / "icon.png").string())).size(),
                  QSize(1024, 1024));
        EXPECT_FALSE(fs::exists(support / "Sorrel.sqlite3"));
        EXPECT_FALSE(fs::exists(original));
        EXPECT_TRUE(fs::exists(support / "Quarantine" / itemFolder / "report.txt"));
        EXPECT_TRUE(fs::exists(support / "Quarantine" / (itemFolder + ".pending")));
    }
    // Once the first has ended, a start settles what it left.
    const ProcessRun run = runApplication(home, dataHome, {"--export-icon", "icon.png"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // Settling an unfinished quarantine takes the item back to the path its note names and then
    // removes the note.
    EXPECT_EQ(SorrelTesting::readFile(original), "report");
    EXPECT_FALSE(fs::exists(support / "Quarantine" / (itemFolder + ".pending")));
}

// A data folder that another user owns or may write is not Sorrel's: root, started over a folder
// a user planted a note and a description in, acted on them before any click.
TEST(Entry, AStartOverADataFolderAnotherUserOwnsOrMayWriteTouchesNothing)
{
    constexpr uid_t stranger = 54321;
    // The expected messages say "uid 54321", the form used for a user without a name, so no
    // account may have this number.
    ASSERT_EQ(getpwuid(stranger), nullptr);
    // The entry points to storage that a later getpwuid call may overwrite, so the name is copied
    // into a string at once. A user without an account, as in some containers, is named by number.
    const passwd *runnerEntry = getpwuid(geteuid());
    const std::string runner =
        runnerEntry ? runnerEntry->pw_name : "uid " + std::to_string(geteuid());
    const auto foreign = [&](const std::string &subject, const std::string &mode) {
        return subject + " belongs to uid 54321 (mode " + mode + "), not to " + runner +
               ", who runs Sorrel: start Sorrel as uid 54321, or give Sorrel's data folder and "
               "everything in it to " +
               runner + " (chown -R) and take write access away from group and others.\n";
    };
    const auto writable = [&](const std::string &subject, const std::string &mode) {
        return subject + " (owner " + runner + ", mode " + mode +
               ") can be written by users other than " + runner +
               ", who runs Sorrel: take write access away from group and others (chmod go-w).\n";
    };
    // Each refused case departs from the accepted tree in one respect, owner or mode, so just one
    // of the two messages can apply. An empty `subject` marks the accepted case.
    const struct
    {
        const char *name;
        fs::path at; // in the data folder; "" for the folder itself
        std::optional<uid_t> owner;
        mode_t mode;
        std::string subject; // how the sentence begins, after the data folder's path
    } cases[] = {
        {"the user's own", "", std::nullopt, 0700, ""},
        {"the data folder another user's", "", stranger, 0700, "Sorrel's data folder "},
        {"the data folder group-writable", "", std::nullopt, 0770, "Sorrel's data folder "},
        {"the data folder writable by others", "", std::nullopt, 0707, "Sorrel's data folder "},
        {"the quarantine folder another user's", "Quarantine", stranger, 0700, "The folder "},
        {"the quarantine folder group-writable", "Quarantine", std::nullopt, 0770, "The folder "},
        {"the quarantine folder writable by others", "Quarantine", std::nullopt, 0707,
         "The folder "},
        {"the database another user's", "Sorrel.sqlite3", stranger, 0600, "The file "},
        {"the database group-writable", "Sorrel.sqlite3", std::nullopt, 0660, "The file "},
        {"the database writable by others", "Sorrel.sqlite3", std::nullopt, 0606, "The file "},
    };
    int skipped = 0;
    for (const auto &c : cases) {
        // Giving a file away takes root, so other users miss the three cases with an owner and
        // still run the remaining seven.
        if (c.owner && !SorrelTesting::runningAsRoot()) {
            ++skipped;
            continue;
        }
        SorrelTesting::TempFolder folder("sorrel-entry");
        const fs::path home = folder / "home";
        const fs::path dataHome = home / ".local/share";
        const fs::path support = dataHome / "com.quillmere.Sorrel";
        const fs::path original = home / "Downloads" / "report.txt";
        const std::string itemFolder = plantUnfinishedQuarantine(support / "Quarantine", original);
        const fs::path note = support / "Quarantine" / (itemFolder + ".pending");
        const fs::path description =
            plantDescribedItem(support / "Quarantine", home / "Documents" / "kept.txt");
        // Planted empty, so its size tells what happened: still 0 means the database was not
        // written, and more than 0 means that start-up filled it.
        SorrelTesting::writeFile(support / "Sorrel.sqlite3", "", 0600);
        // Appending an empty path would add a trailing slash, which would then turn up in the
        // expected message.
        const fs::path at = c.at.empty() ? support : support / c.at;
        // Comes after everything has been planted. chmod ignores the umask, so the mode is exactly
        // the one the message has to name.
        ASSERT_EQ(chmod(at.c_str(), c.mode), 0) << c.name;
        if (c.owner) {
            ASSERT_EQ(chown(at.c_str(), *c.owner, *c.owner), 0) << c.name;
        }

        const ProcessRun run = runApplication(home, dataHome, {"--export-icon", "icon.png"});
        // Without this case the refusals would prove little: it shows that the planted tree is one
        // that start-up does act on.
        if (c.subject.empty()) {
            // The same tree, the user's alone: start-up settles the note and records the item
            // its description tells of.
            EXPECT_EQ(run.status, 0) << c.name << ": " << run.err.toStdString();
            EXPECT_FALSE(fs::exists(note)) << c.name;
            EXPECT_GT(fs::file_size(support / "Sorrel.sqlite3"), 0u) << c.name;
            continue;
        }
        EXPECT_EQ(run.status, 1) << c.name;
        std::ostringstream mode;
        // Builds the four digits that the message shows: 0770 prints as 770 in octal and is filled
        // up to 0770.
        mode << std::oct << std::setw(4) << std::setfill('0') << c.mode;
        const std::string subject = c.subject + at.native();
        EXPECT_EQ(run.err.toStdString(),
                  c.owner ? foreign(subject, mode.str()) : writable(subject, mode.str()))
            << c.name;
        // The export needs nothing of the data folder and is still made.
        EXPECT_EQ(run.out, "wrote icon to icon.png\n") << c.name;
        // Nothing read, moved or made.
        EXPECT_FALSE(fs::exists(support / "Sorrel.lock")) << c.name;
        // The export ran and a start was attempted, yet the planted file is still empty.
        EXPECT_EQ(fs::file_size(support / "Sorrel.sqlite3"), 0u) << c.name;
        EXPECT_FALSE(fs::exists(original)) << c.name;
        EXPECT_EQ(SorrelTesting::readFile(support / "Quarantine" / itemFolder / "report.txt"),
                  "report")
            << c.name;
        EXPECT_TRUE(fs::exists(note)) << c.name;
        EXPECT_TRUE(fs::exists(description)) << c.name;
        // The refusal only tells the user what to change; it must not correct the mode or the
        // owner itself.
        EXPECT_EQ(SorrelTesting::permissionBits(at), c.mode) << c.name;
        struct stat facts;
        ASSERT_EQ(stat(at.c_str(), &facts), 0) << c.name;
        // Where no other owner was given, the file still belongs to the user running the test, who
        // created it.
        EXPECT_EQ(facts.st_uid, c.owner.value_or(geteuid())) << c.name;
    }
    // Reported after the loop so that the cases which need no root have run by then; a failure in
    // one of them still counts.
    if (skipped > 0)
        GTEST_SKIP() << skipped
                     << " cases give a folder or file to another user, which only root "
                        "can";
}
