// Opens the storage map screen on a home of about 300,000 entries, as the window does (the state
// object from the composition root with the real storage-map engine, the screen from the screen
// factory, offscreen), and times it from the screen's creation to the end of the first paint of
// the treemap with tiles. In the same run it times `du -sk` on the same folder as a whole
// process. Target: the first paint no later than du ends (ratio at most 1).
//
//   storage_map_screen_bench [--home=DIR] [--runs=N]
//
// The home is the tree of storage_map_bench (made with `storage_map_bench --make-tree`, in the
// shape SORREL_BENCH_SHAPE names, under /tmp and removed at the end) unless --home names a
// folder. The application's data and preferences go to a temporary folder. One du run warms
// the tree into the cache; then du and the screen take turns, N times each (default 5), and the
// medians are compared.
#include "SorrelApp/screens/StorageTreemapView.h"
#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/shell/ApplicationEntry.h"
#include "SorrelApp/shell/CompositionRoot.h"
#include "SorrelApp/shell/ScreenFactory.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "bench/support/GeneratedTree.h"
#include "bench/support/Summary.h"
#include "platform/FileMove.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char **environ;

namespace {

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs `arguments` (an absolute program path first) to its end with its output discarded;
// its wall time, or nullopt when it could not run or failed.
std::optional<double> timeProcess(const std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return milliseconds(Clock::now() - start);
}

struct ScreenRun
{
    double toFirstPaint = 0;
    std::size_t tiles = 0;
};

// Watches the treemap of a storage map screen and ends `loop` once a paint of it with tiles
// has ended, keeping the time.
class FirstPaintWatch final : public QObject
{
public:
    FirstPaintWatch(SorrelApp::StorageTreemapView &treemap, QEventLoop &loop)
        : m_treemap(treemap), m_loop(loop)
    {
        treemap.installEventFilter(this);
    }

    std::optional<Clock::time_point> paintedAt() const { return m_paintedAt; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_treemap && event->type() == QEvent::Paint && !m_seen &&
            !m_treemap.tiles().empty()) {
            m_seen = true;
            // Queued: it runs once this paint has ended.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_paintedAt = Clock::now();
                    m_loop.quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    SorrelApp::StorageTreemapView &m_treemap;
    QEventLoop &m_loop;
    bool m_seen = false;
    std::optional<Clock::time_point> m_paintedAt;
};

// One opening of the screen on a fresh state object, as the window makes them.
std::optional<ScreenRun> openScreen()
{
    const std::unique_ptr<SorrelApp::AppEnvironment> environment = SorrelApp::makeAppEnvironment();
    SorrelApp::DesktopPlatformServices platform;
    // The window builds the state object once, at start-up; the clock starts at the screen.
    const auto start = Clock::now();
    const std::unique_ptr<QWidget> screen(
        SorrelApp::makeScreen(SorrelApp::SidebarItem::storageMap, *environment, platform));
    auto *treemap = screen->findChild<SorrelApp::StorageTreemapView *>();
    if (treemap == nullptr)
        return std::nullopt;
    QEventLoop loop;
    FirstPaintWatch watch(*treemap, loop);
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    giveUp.start(std::chrono::minutes(2));
    // The content area of the window at its usual size.
    screen->resize(1040, 760);
    screen->show();
    loop.exec();
    if (!watch.paintedAt())
        return std::nullopt;
    ScreenRun run{.toFirstPaint = milliseconds(*watch.paintedAt() - start),
                  .tiles = treemap->tiles().size()};
    screen->hide();
    return run;
}

// Makes the storage map benchmark's tree at `root` with the program beside this one.
bool makeTree(const fs::path &root)
{
    const fs::path maker = fs::read_symlink("/proc/self/exe").parent_path() / "storage_map_bench";
    return timeProcess({maker.string(), "--make-tree=" + root.string()}).has_value();
}

std::optional<std::string> option(int argc, char **argv, const std::string &name)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind(name, 0) == 0)
            return argument.substr(name.size());
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = std::max(1, std::atoi(option(argc, argv, "--runs=").value_or("5").c_str()));
    std::string scratchPattern = "/tmp/sorrel-storage-screen-bench-XXXXXX";
    if (mkdtemp(scratchPattern.data()) == nullptr)
        return 1;
    const fs::path scratch = scratchPattern;
    fs::path home = scratch / "home";
    if (const auto given = option(argc, argv, "--home=")) {
        home = *given;
    } else if (!makeTree(home)) {
        std::fprintf(stderr, "cannot make the home at %s\n", home.c_str());
        SorrelPlatform::removeTree(scratch);
        return 1;
    }
    // The screen starts at the home folder; the database and preferences stay out of the way.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    SorrelApp::nameApplication();

    const std::vector<std::string> du{"/usr/bin/du", "-sk", home.string()};
    int status = 0;
    std::vector<double> duTimes;
    std::vector<double> screenTimes;
    std::size_t tiles = 0;
    if (!timeProcess(du)) {
        std::fprintf(stderr, "du -sk failed on %s\n", home.c_str());
        status = 1;
    }
    for (int run = 0; status == 0 && run < runs; ++run) {
        const auto duTime = timeProcess(du);
        const auto screenRun = openScreen();
        if (!duTime || !screenRun) {
            std::fprintf(stderr, "%s\n", duTime ? "the treemap was never painted" : "du failed");
            status = 1;
            break;
        }
        duTimes.push_back(*duTime);
        screenTimes.push_back(screenRun->toFirstPaint);
        tiles = screenRun->tiles;
    }
    if (status == 0) {
        const double screen = median(screenTimes);
        const double duTime = median(duTimes);
        std::printf("storage map screen on the %s home %s (%zu tiles), warm, median of %d: "
                    "first paint of the treemap %.1f ms, du -sk %.1f ms, ratio %.2f (target at "
                    "most 1)\n",
                    SorrelBench::shapeName(SorrelBench::shapeFromEnvironment()), home.c_str(),
                    tiles, runs, screen, duTime, screen / duTime);
        SorrelBench::recordRatio("storage screen",
                                 SorrelBench::shapeName(SorrelBench::shapeFromEnvironment()),
                                 "du -sk (first paint)", screen, duTime, 1.0);
    }
    SorrelPlatform::removeTree(scratch);
    return status;
}
