#include "SorrelApp/shell/ApplicationEntry.h"

#include "core/Uuid.h"
#include "platform/DataFolderLock.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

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
    int status = -1;
    QString out;
    QString err;
};

// Runs the application with `arguments` in a fresh home, with no display and no platform named.
ProcessRun runApplication(const fs::path &home, const fs::path &dataHome,
                          const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.string()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(dataHome.string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
    // A runtime folder of its own, so that nothing but the export's own texts is written.
    const fs::path runtime = home / ".runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(name);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString(home.string()));
    process.start(QStringLiteral(SORREL_EXECUTABLE), arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

TEST(Entry, ExportsTheIconWithoutADisplayAfterCreatingTheDatabaseAndQuarantine)
{
    SorrelTesting::TempFolder folder("sorrel-entry");
    const fs::path home = folder / "home";
    const fs::path dataHome = home / ".local/share";
    fs::create_directories(dataHome);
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
        const ProcessRun run = runApplication(home, dataHome, {"--export-icon", c.path});
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err.toStdString();
        EXPECT_EQ(run.out, c.out) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(run.err, QString()) << c.name;
            const fs::path written = fs::path(c.path.toStdString()).is_absolute()
                                         ? fs::path(c.path.toStdString())
                                         : home / c.path.toStdString();
            const QImage icon(QString::fromStdString(written.string()));
            EXPECT_EQ(icon.size(), QSize(1024, 1024)) << c.name;
        } else {
            EXPECT_EQ(run.err, c.err) << c.name;
            EXPECT_FALSE(fs::exists(home / "missing")) << c.name;
        }
        // The state object was built first, database and quarantine folder included.
        EXPECT_TRUE(fs::is_regular_file(dataHome / "com.quillmere.Sorrel/Sorrel.sqlite3"))
            << c.name;
        EXPECT_TRUE(fs::is_directory(dataHome / "com.quillmere.Sorrel/Quarantine")) << c.name;
    }
}

TEST(Entry, EndsWithOneClearLineWithoutADisplay)
{
    SorrelTesting::TempFolder folder("sorrel-entry");
    const fs::path home = folder / "home";
    const fs::path dataHome = home / ".local/share";
    fs::create_directories(dataHome);
    const ProcessRun run = runApplication(home, dataHome, {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, QString());
    EXPECT_EQ(run.err, QString::fromLatin1(noDisplayMessage) + "\n");
    // It ended before the state object was built.
    EXPECT_FALSE(fs::exists(dataHome / "com.quillmere.Sorrel"));
}

TEST(Entry, CountsADisplayWhenOneIsSetOrAPlatformIsNamed)
{
    const struct
    {
        const char *name;
        const char *platform;
        const char *display;
        const char *waylandDisplay;
        QStringList arguments;
        bool expected;
    } cases[] = {
        {"nothing set", nullptr, nullptr, nullptr, {"sorrel"}, false},
        {"every variable empty", "", "", "", {"sorrel"}, false},
        {"an X display", nullptr, ":0", nullptr, {"sorrel"}, true},
        {"a Wayland display", nullptr, nullptr, "wayland-0", {"sorrel"}, true},
        {"the offscreen platform", "offscreen", nullptr, nullptr, {"sorrel"}, true},
        {"a platform argument",
         nullptr,
         nullptr,
         nullptr,
         {"sorrel", "-platform", "offscreen"},
         true},
        {"a platform argument with two dashes",
         nullptr,
         nullptr,
         nullptr,
         {"sorrel", "--platform", "offscreen"},
         true},
        {"the platform flag last", nullptr, nullptr, nullptr, {"sorrel", "-platform"}, false},
    };
    for (const auto &c : cases) {
        SorrelTesting::ScopedEnvironment platform("QT_QPA_PLATFORM", c.platform);
        SorrelTesting::ScopedEnvironment display("DISPLAY", c.display);
        SorrelTesting::ScopedEnvironment wayland("WAYLAND_DISPLAY", c.waylandDisplay);
        EXPECT_EQ(hasDisplay(c.arguments), c.expected) << c.name;
    }
}

TEST(Entry, ChoosesTheDisplayLessPlatformOnlyForAnExport)
{
    const struct
    {
        const char *name;
        QStringList arguments;
        const char *platformBefore;
        QString platformAfter;
    } cases[] = {
        {"an export", {"sorrel", "--export-icon", "x.png"}, nullptr, "offscreen"},
        {"an export with a platform named", {"sorrel", "--export-icon", "x.png"}, "xcb", "xcb"},
        {"the flag last", {"sorrel", "--export-icon"}, nullptr, ""},
        {"an ordinary start", {"sorrel"}, nullptr, ""},
    };
    for (const auto &c : cases) {
        SorrelTesting::ScopedEnvironment platform("QT_QPA_PLATFORM", c.platformBefore);
        choosePlatformForIconExport(c.arguments);
        EXPECT_EQ(qEnvironmentVariable("QT_QPA_PLATFORM"), c.platformAfter) << c.name;
    }
}

TEST(Entry, GivesEveryWindowTheDrawnIcon)
{
    applyApplicationIcon();
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int side : windowIconSizes)
        EXPECT_TRUE(icon.availableSizes().contains(QSize(side, side))) << side;
    const QImage large = icon.pixmap(QSize(512, 512)).toImage();
    ASSERT_EQ(large.size(), QSize(512, 512));
    // Transparent outside the rounded square, the dark ground inside it.
    EXPECT_EQ(large.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(large.pixelColor(256, 20).alpha(), 255);
}

TEST(Entry, ASecondStartShowsThatSorrelIsAlreadyRunningAndEndsWithAnError)
{
    QString shown;
    // Closes the warning once it shows; ends the loop anyway after 20 s.
    QTimer closer;
    int ticks = 0;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible()) {
                shown = box->text();
                box->accept();
                return;
            }
        }
        if (++ticks > 2000)
            QCoreApplication::quit();
    });
    closer.start(10);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(refuseSecondStart({"sorrel"}, out, err), 1);
    EXPECT_EQ(shown, QString::fromUtf8(alreadyRunningText));
    EXPECT_EQ(err.str(), "Sorrel is already running.\n");
    EXPECT_EQ(out.str(), "");
}

TEST(Entry, ASecondStartOnTheSameDataFolderPutsNothingRightAndEndsWithAnError)
{
    // A second Sorrel started during a quarantine moved the item back while the first still
    // reported it quarantined.
    SorrelTesting::TempFolder folder("sorrel-entry");
    const fs::path home = folder / "home";
    const fs::path dataHome = home / ".local/share";
    const fs::path support = dataHome / "com.quillmere.Sorrel";
    // A quarantine in the middle of its move: the item in its item folder, its note beside it.
    const fs::path original = home / "Downloads" / "report.txt";
    fs::create_directories(original.parent_path());
    const std::string itemFolder = SorrelCore::Uuid::generate().toText();
    SorrelTesting::writeFile(support / "Quarantine" / itemFolder / "report.txt", "report");
    SorrelTesting::writeFile(support / "Quarantine" / (itemFolder + ".pending"), original.native());

    {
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
    EXPECT_EQ(SorrelTesting::readFile(original), "report");
    EXPECT_FALSE(fs::exists(support / "Quarantine" / (itemFolder + ".pending")));
}
