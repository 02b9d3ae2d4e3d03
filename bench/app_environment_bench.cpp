// Smart Scan through the state object, against the bare scan engine on the same home.
//
//   app_environment_bench [--entries=N] [--home=DIR]
//
// Builds a home of N entries (default 300,000) with `scan_bench --make-home` (the same tree as
// the scan benchmark), or uses the home DIR made that way before; the application's data
// folder goes to a temporary folder. After a warming run it times three Smart Scans of the
// bare engine on this thread, then three through AppEnvironment::runSmartScan (the real scan
// engine, the real database) while a 10 ms heartbeat timer runs on the GUI thread. It prints
// the median times to the stored run and to the end of its save to the scan history, against
// the bare engine; the longest gap between heartbeats over the scans and their saves (the GUI
// thread's longest freeze), beside the same gap on an idle GUI thread and beside the bare
// engine on a plain thread (what the machine's load alone costs); and the number of progress
// signals each scan delivered. Last it stores and saves a run of 100,000 items the same way,
// the heaviest write the state object makes, and prints its times and longest gap.
#include "SorrelApp/shell/CompositionRoot.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "SorrelApp/state/tests/support/FakeEngines.h"
#include "bench/support/Usage.h"
#include "platform/AllocatorTuning.h"
#include "platform/FileMove.h"
#include "scanning/DefaultCategories.h"
#include "scanning/DefaultScanEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Builds the home with the scan benchmark that sits beside this program.
bool makeHome(const fs::path &home, long entries)
{
    const fs::path scanBench = fs::read_symlink("/proc/self/exe").parent_path() / "scan_bench";
    const std::string command = "'" + scanBench.string() + "' --make-home='" + home.string() +
                                "' --entries=" + std::to_string(entries) + " > /dev/null";
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct StateRun
{
    double toStoredRun = 0;
    double toSaved = 0;
    double longestGap = 0;
    int progressSignals = 0;
    std::size_t items = 0;
};

// A 10 ms timer on the GUI thread that keeps the longest gap between its ticks.
class Heartbeat final
{
public:
    explicit Heartbeat(QObject *context)
    {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, context, [this] {
            const auto now = Clock::now();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_last = Clock::now();
        m_timer.start();
    }
    double longestGap() const { return seconds(m_longest); }

private:
    QTimer m_timer;
    Clock::time_point m_last = Clock::now();
    Clock::duration m_longest{};
};

// The longest heartbeat gap while `work` runs on a plain thread (1 s of idling without work):
// what the machine's load alone costs the GUI thread.
template <typename Work>
double gapBeside(Work work)
{
    QEventLoop loop;
    Heartbeat heartbeat(&loop);
    heartbeat.start();
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return heartbeat.longestGap();
}

// Runs one scan through the state object (`start` starts it and calls its argument at the
// end) with the heartbeat running.
StateRun scanThroughState(SorrelApp::AppEnvironment &state,
                          const std::function<void(std::function<void()>)> &start)
{
    StateRun result;
    QEventLoop loop;
    Heartbeat heartbeat(&loop);
    const QMetaObject::Connection progress =
        QObject::connect(&state.scanning(), &SorrelApp::LongOperationSignals::changed, &loop,
                         [&](SorrelApp::LongOperationSignals::Parts parts) {
                             if (parts.testFlag(SorrelApp::LongOperationSignals::Part::progress))
                                 result.progressSignals += state.scanProgress() ? 1 : 0;
                         });
    const auto started = Clock::now();
    const QMetaObject::Connection stored =
        QObject::connect(&state, &SorrelApp::AppEnvironment::latestScanRunChanged, &loop,
                         [&] { result.toStoredRun = seconds(Clock::now() - started); });
    heartbeat.start();
    start([&] {
        result.toSaved = seconds(Clock::now() - started);
        loop.quit();
    });
    loop.exec();
    QObject::disconnect(progress);
    QObject::disconnect(stored);
    result.longestGap = heartbeat.longestGap();
    result.items = state.latestScanRun() ? state.latestScanRun()->items.size() : 0;
    return result;
}

} // namespace

namespace {

const char *const usage =
    R"(Smart Scan through the state object, against the bare scan engine on the same home.

  app_environment_bench [--entries=N] [--home=DIR]
  app_environment_bench --help     this text

Builds a home of N entries (default 300,000) with `scan_bench --make-home` (the same tree as
the scan benchmark, in the shape SORREL_BENCH_SHAPE names), or uses the home DIR made that way
before; the application's data folder goes to a temporary folder. Prints the times of three
Smart Scans of the bare engine and three through the state object, the GUI thread's longest
freeze meanwhile, and the same for storing and saving a run of 100,000 items.
)";

} // namespace

int main(int argc, char **argv)
{
    SorrelPlatform::growHeapsInLargeSteps(); // as the application does
    if (SorrelBench::answerHelp(argc, argv, usage))
        return 0;
    long entries = 300'000;
    fs::path givenHome;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--entries=", 0) == 0)
            entries = std::atol(argument.c_str() + 10);
        else if (argument.rfind("--home=", 0) == 0)
            givenHome = argument.substr(7);
    }
    QCoreApplication application(argc, argv);

    std::string pattern = "/tmp/sorrel-app-environment-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return 1;
    const fs::path root = pattern;
    const fs::path home = givenHome.empty() ? root / "home" : givenHome;
    if (givenHome.empty() && !makeHome(home, entries)) {
        std::fprintf(stderr, "could not build the home with scan_bench\n");
        SorrelPlatform::removeTree(root);
        return 1;
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

    const double idle = gapBeside([] { std::this_thread::sleep_for(std::chrono::seconds(1)); });

    const SorrelScanning::DefaultScanEngine bare(SorrelScanning::makeDefaultCategories());
    bare.scan(); // warms the file system's caches
    std::vector<double> bareTimes;
    long bareReports = 0;
    std::size_t bareItems = 0;
    for (int i = 0; i < 3; ++i) {
        bareReports = 0;
        const auto start = Clock::now();
        const SorrelCore::ScanRun run =
            bare.scan([&](const SorrelCore::ScanProgress &) { ++bareReports; });
        bareTimes.push_back(seconds(Clock::now() - start));
        bareItems = run.items.size();
    }

    const double bareGap = gapBeside([&] { bare.scan(); });

    SorrelApp::StateTesting::FakeEngines fakes;
    SorrelApp::AppEnvironment::Dependencies dependencies = fakes.dependencies();
    dependencies.scanEngine = nullptr; // the real one, with the real exclusions store
    dependencies.quarantineEngine = nullptr;
    dependencies = SorrelApp::withDefaults(std::move(dependencies));
    std::vector<double> stored, saved;
    double longestGap = 0;
    std::vector<int> signalCounts;
    StateRun largeRun;
    {
        SorrelApp::AppEnvironment state(dependencies);
        for (int i = 0; i < 3; ++i) {
            const StateRun run = scanThroughState(
                state, [&](std::function<void()> done) { state.runSmartScan(done); });
            stored.push_back(run.toStoredRun);
            saved.push_back(run.toSaved);
            longestGap = std::max(longestGap, run.longestGap);
            signalCounts.push_back(run.progressSignals);
            bareItems = std::max(bareItems, run.items);
        }
        // A run as large as a whole home of clutter: its save to the history is the heaviest
        // write the state object makes.
        SorrelCore::ScanRun large{.id = SorrelCore::Uuid::generate(),
                                  .startedAt = SorrelCore::now(),
                                  .status = SorrelCore::ScanRunStatus::completed,
                                  .categoryIDs = {"downloads"}};
        for (int i = 0; i < 100'000; ++i)
            large.items.push_back({.id = SorrelCore::Uuid::generate(),
                                   .path = home / "Downloads" / ("file-" + std::to_string(i)),
                                   .displayName = "file-" + std::to_string(i),
                                   .sizeBytes = 4096,
                                   .categoryID = "downloads",
                                   .reason = "Old download",
                                   .discoveredAt = SorrelCore::now()});
        largeRun = scanThroughState(state, [&](std::function<void()> done) {
            state.performScan(
                {},
                [&large](const SorrelCore::ScanProgressCallback &, std::stop_token) {
                    SorrelCore::ScanRun run = large;
                    run.id = SorrelCore::Uuid::generate();
                    return run;
                },
                [&state](SorrelCore::ScanRun run) { state.setLatestScanRun(std::move(run)); },
                done);
        });
    }
    SorrelPlatform::removeTree(root);

    const double bareMedian = median(bareTimes);
    if (givenHome.empty())
        std::printf("home: %ld entries; Smart Scan finds %zu items\n", entries, bareItems);
    else
        std::printf("home: %s; Smart Scan finds %zu items\n", home.c_str(), bareItems);
    std::printf("bare engine:               %.3f s (median of 3), %ld progress reports\n",
                bareMedian, bareReports);
    std::printf("through the state object:  %.3f s to the stored run (%+.1f %%), %.3f s to the "
                "saved run (%+.1f %%)\n",
                median(stored), 100 * (median(stored) / bareMedian - 1), median(saved),
                100 * (median(saved) / bareMedian - 1));
    std::printf("longest gap between 10 ms heartbeats: %.1f ms (target under 50 ms); idle: %.1f "
                "ms; beside the bare engine on a plain thread: %.1f ms\n",
                1000 * longestGap, 1000 * idle, 1000 * bareGap);
    std::printf("a run of 100,000 items: stored after %.3f s, saved after %.3f s; longest "
                "heartbeat gap %.1f ms\n",
                largeRun.toStoredRun, largeRun.toSaved, 1000 * largeRun.longestGap);
    std::printf("progress signals delivered per scan: %d, %d, %d\n", signalCounts[0],
                signalCounts[1], signalCounts[2]);
    return 0;
}
