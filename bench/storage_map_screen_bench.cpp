// Opens the storage map screen on a generated home, as the window does, and times it from the
// screen's creation to the end of the first paint of the treemap with tiles, against `du -sk` on
// the same folder; see `usage` below.
#include "SorrelApp/screens/StorageTreemapView.h"
#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/shell/ApplicationEntry.h"
#include "SorrelApp/shell/CompositionRoot.h"
#include "SorrelApp/shell/ScreenFactory.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "bench/support/GeneratedTree.h"
#include "bench/support/Summary.h"
#include "bench/support/Usage.h"
#include "platform/AllocatorTuning.h"
#include "platform/FileMove.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

const char *const usage =
    R"(Opens the storage map screen on a home as the window does (the state object from the
composition root with the real storage-map engine, the screen from the screen factory,
offscreen) and times it from the screen's creation to the end of the first paint of the
treemap with tiles. In the same run it times `du -sk` on the same folder as a whole process.
One du run warms the tree into the cache; then du and the screen take turns, N times each, and
the medians are compared. Target: the first paint no later than du ends (ratio at most 1); on
the flat home also a peak resident memory under 200 MB.

  storage_map_screen_bench [--shape=NAME]... [--home=DIR] [--runs=N]
  storage_map_screen_bench --help       this text

--shape names a shape of storage_map_bench's tree to make the home from (under /tmp, removed at
the end): wide (about 300,000 entries in 40 child folders) or flat (200,000 files in the home
itself), or another that storage_map_bench makes; without --shape and --home, flat and then
wide. --home names an existing folder to open instead. --runs defaults to 5. The application's
data and preferences go to a temporary folder.
)";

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

// The peak resident memory of this process in KiB since it started or since the last
// resetPeak().
long peakKiB()
{
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long peak = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            peak = std::atol(line + 6);
    }
    std::fclose(status);
    return peak;
}

// Starts the peak resident memory afresh from what the process holds now.
void resetPeak()
{
    if (std::FILE *refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

// Times the screen against du on `home`, `runs` times each, and adds the rows of `shape` to the
// summary. False when du or the screen failed.
bool compareOn(const fs::path &home, const std::string &shape, int runs)
{
    // The screen starts at the home folder.
    setenv("HOME", home.c_str(), 1);
    const std::vector<std::string> du{"/usr/bin/du", "-sk", home.string()};
    if (!timeProcess(du)) {
        std::fprintf(stderr, "du -sk failed on %s\n", home.c_str());
        return false;
    }
    std::vector<double> duTimes;
    std::vector<double> screenTimes;
    std::size_t tiles = 0;
    // The memory of the first opening, as the application opens the screen: later openings in
    // the same process reuse what earlier ones freed, unevenly across threads.
    resetPeak();
    long peak = -1;
    for (int run = 0; run < runs; ++run) {
        const auto duTime = timeProcess(du);
        const auto screenRun = openScreen();
        if (!duTime || !screenRun) {
            std::fprintf(stderr, "%s\n", duTime ? "the treemap was never painted" : "du failed");
            return false;
        }
        if (run == 0)
            peak = peakKiB();
        duTimes.push_back(*duTime);
        screenTimes.push_back(screenRun->toFirstPaint);
        tiles = screenRun->tiles;
    }
    const double screen = median(screenTimes);
    const double duTime = median(duTimes);
    std::printf("storage map screen on the %s home %s (%zu tiles), warm, median of %d: first "
                "paint of the treemap %.1f ms, du -sk %.1f ms, ratio %.2f (target at most 1); "
                "peak resident memory of the first opening %ld KiB\n",
                shape.c_str(), home.c_str(), tiles, runs, screen, duTime, screen / duTime, peak);
    SorrelBench::recordRatio("storage screen", shape, "du -sk (first paint)", screen, duTime, 1.0);
    SorrelBench::recordMemory("storage screen", shape, peak,
                              shape == "flat" ? 195312 : -1); // 200 MB
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    SorrelPlatform::growHeapsInLargeSteps(); // as the application does
    if (SorrelBench::answerHelp(argc, argv, usage))
        return 0;
    std::vector<std::string> shapes;
    std::optional<fs::path> givenHome;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--shape=", 0) == 0) {
            shapes.push_back(argument.substr(8));
        } else if (argument.rfind("--home=", 0) == 0) {
            givenHome = argument.substr(7);
        } else if (argument.rfind("--runs=", 0) == 0) {
            runs = std::max(1, std::atoi(argument.c_str() + 7));
        } else {
            std::fprintf(stderr, "unknown argument: %s (--help lists the options)\n",
                         argument.c_str());
            return 2;
        }
    }
    if (shapes.empty() && !givenHome)
        shapes = {"flat", "wide"};
    std::string scratchPattern = "/tmp/sorrel-storage-screen-bench-XXXXXX";
    if (mkdtemp(scratchPattern.data()) == nullptr)
        return 1;
    const fs::path scratch = scratchPattern;
    // The database and preferences stay out of the way.
    setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    SorrelApp::nameApplication();

    int status = 0;
    if (givenHome) {
        status = compareOn(*givenHome, "given", runs) ? 0 : 1;
    }
    for (const std::string &shape : shapes) {
        const fs::path home = scratch / ("home-" + shape);
        setenv("SORREL_BENCH_SHAPE", shape.c_str(), 1);
        if (!makeTree(home)) {
            std::fprintf(stderr, "cannot make the %s home at %s\n", shape.c_str(), home.c_str());
            status = 1;
            continue;
        }
        if (!compareOn(home, shape, runs))
            status = 1;
        SorrelPlatform::removeTree(home);
    }
    SorrelPlatform::removeTree(scratch);
    return status;
}
