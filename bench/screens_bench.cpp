// The result screens with large results, on the offscreen platform (or the display given by
// QT_QPA_PLATFORM), each in a 1,200 × 800 window:
//   - a category run of 10,000 items, shown largest first;
//   - 5,000 duplicate-file groups of two copies;
//   - 2,000 photos in 200 groups of ten (real JPEG files of 1,600 × 1,200, hard links to 20
//     different pictures), scrolled from top to bottom, then with every strip scrolled to its
//     end from bottom to top, until every thumbnail has been decoded.
//   - the dashboard and the Smart Scan screen with a Smart Scan of 200,000 items (the flat
//     home's downloads), whose total they count once per file when a run arrives.
// For each it prints the time from building the screen to its first paint and the longest
// gap between the beats of a 5 ms timer on the GUI thread while the list is scrolled end to end
// (the longest stall), beside the most CPU time the GUI thread itself used between two beats,
// which the machine's load does not inflate; first it prints the longest gap of an idle GUI
// thread, which is what the load alone costs. For the photos it also prints the peak resident
// memory of the process, measured before the other screens are built. Targets: first paint
// under 200 ms, no stall over 50 ms, photos under 300 MB. Data goes to a temporary folder,
// removed at the end.
#include "SorrelApp/screens/CategoryResultView.h"
#include "SorrelApp/screens/DashboardView.h"
#include "SorrelApp/screens/DuplicateFilesView.h"
#include "SorrelApp/screens/DuplicatePhotosView.h"
#include "SorrelApp/screens/PhotoGroupList.h"
#include "SorrelApp/screens/SmartScanView.h"
#include "SorrelApp/screens/kit/SidebarItem.h"
#include "SorrelApp/shell/CompositionRoot.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "SorrelApp/state/tests/support/FakeEngines.h"
#include "bench/support/Usage.h"
#include "core/DistinctItems.h"
#include "core/DuplicateGroup.h"
#include "core/PhotoSimilarityGroup.h"
#include "core/ScanRun.h"
#include "platform/AllocatorTuning.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

namespace fs = std::filesystem;
using SorrelCore::ScanItem;
using SorrelCore::Uuid;

namespace {

constexpr int windowWidth = 1200;
constexpr int windowHeight = 800;

// The process's resident memory now and at its peak, in MiB.
std::pair<double, double> residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    double now = 0, peak = 0;
    while (status >> key) {
        long long kib = 0;
        if (key == "VmRSS:" && status >> kib)
            now = kib / 1024.0;
        else if (key == "VmHWM:" && status >> kib)
            peak = kib / 1024.0;
    }
    return {now, peak};
}

// The CPU time this thread has used, in nanoseconds.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The longest stalls of the GUI thread over a stretch of work.
struct Stall
{
    double wallMs = 0; // the longest gap between two beats
    double cpuMs = 0;  // the most CPU time the thread used between two beats: its own work,
                       // without the time the machine's load took from it
};

// Counts the beats of a 5 ms timer on the GUI thread and keeps the longest gap between two.
class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
    }
    void start()
    {
        m_longest = 0;
        m_longestCpu = 0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuNs();
        m_timer.start();
    }
    Stall stop()
    {
        m_timer.stop();
        beat();
        return {m_longest / 1e6, m_longestCpu / 1e6};
    }

private:
    void beat()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        m_longest = std::max(m_longest, now - m_last);
        m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
        m_last = now;
        m_lastCpu = cpu;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longest = 0;
    qint64 m_longestCpu = 0;
};

Stall worst(Stall a, Stall b)
{
    return {std::max(a.wallMs, b.wallMs), std::max(a.cpuMs, b.cpuMs)};
}

// Lets the event loop run for `ms` milliseconds.
void runFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Builds a screen, shows it and returns the milliseconds until the list's viewport has been
// painted for the first time.
template <typename Make>
double firstPaint(std::unique_ptr<QWidget> &screen, Make make)
{
    struct PaintSeen : QObject
    {
        bool seen = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                seen = true;
            return false;
        }
    } paintSeen;
    QElapsedTimer clock;
    clock.start();
    screen = make();
    screen->resize(windowWidth, windowHeight);
    auto *list = screen->findChild<QAbstractItemView *>();
    list->viewport()->installEventFilter(&paintSeen);
    screen->show();
    while (!paintSeen.seen && clock.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!paintSeen.seen)
        throw std::runtime_error("the list was never painted");
    const double elapsed = clock.nsecsElapsed() / 1e6;
    list->viewport()->removeEventFilter(&paintSeen);
    return elapsed;
}

// Scrolls the screen's list from one end to the other a third of a page at a time, letting
// every step paint, and returns the longest stall.
Stall scrollEndToEnd(QWidget &screen, bool downwards)
{
    auto *list = screen.findChild<QAbstractItemView *>();
    QScrollBar *bar = list->verticalScrollBar();
    bar->setValue(downwards ? bar->minimum() : bar->maximum());
    runFor(20);
    Heartbeat heartbeat;
    heartbeat.start();
    const int step = std::max(1, bar->pageStep() / 3);
    while (downwards ? bar->value() < bar->maximum() : bar->value() > bar->minimum()) {
        bar->setValue(bar->value() + (downwards ? step : -step));
        runFor(8);
    }
    runFor(20);
    return heartbeat.stop();
}

ScanItem item(const fs::path &path, std::int64_t size, const char *category)
{
    ScanItem made;
    made.id = Uuid::generate();
    made.path = path;
    made.displayName = path.filename().string();
    made.sizeBytes = size;
    made.categoryID = category;
    return made;
}

void report(const char *name, double paint, Stall stall)
{
    std::printf("%-28s first paint %7.1f ms (target < 200)   longest stall %6.1f ms, "
                "%5.1f ms of the GUI thread's own work at most (target < 50)\n",
                name, paint, stall.wallMs, stall.cpuMs);
}

void photosScreen(SorrelApp::AppEnvironment &environment, const fs::path &root)
{
    // Twenty pictures, each linked under ten names per group of ten.
    const fs::path pictures = root / "Pictures";
    fs::create_directories(pictures);
    std::vector<fs::path> originals;
    for (int i = 0; i < 20; ++i) {
        QImage image(1600, 1200, QImage::Format_RGB32);
        QPainter painter(&image);
        painter.fillRect(image.rect(), QColor::fromHsv(i * 18, 120, 200));
        for (int k = 0; k < 40; ++k)
            painter.fillRect((k * 97 + i * 31) % 1500, (k * 61 + i * 17) % 1100, 100, 100,
                             QColor::fromHsv((k * 37 + i * 11) % 360, 200, 150));
        painter.end();
        originals.push_back(pictures / ("original-" + std::to_string(i) + ".jpg"));
        image.save(QString::fromStdString(originals.back().string()), "JPEG", 85);
    }
    std::vector<SorrelCore::PhotoSimilarityGroup> groups;
    for (int g = 0; g < 200; ++g) {
        std::vector<ScanItem> items;
        for (int p = 0; p < 10; ++p) {
            const fs::path link = pictures / ("IMG_" + std::to_string(g * 10 + p) + ".jpg");
            fs::create_hard_link(originals[static_cast<std::size_t>((g + p) % 20)], link);
            items.push_back(item(link, 2'000'000 + p * 1000, "duplicate-photos"));
        }
        const Uuid keep = items.back().id;
        groups.emplace_back(Uuid::generate(), std::move(items), SorrelCore::PhotoMatchType::similar,
                            keep);
    }
    environment.duplicatePhotoSearch().setResult(std::move(groups));
    const auto before = residentMiB();

    std::unique_ptr<QWidget> screen;
    const double paint = firstPaint(
        screen, [&] { return std::make_unique<SorrelApp::DuplicatePhotosView>(environment); });
    const Stall down = scrollEndToEnd(*screen, true);
    // Every strip to its end, then back up: each of the 2,000 tiles has been on screen.
    auto *list = screen->findChild<SorrelApp::PhotoGroupList *>();
    SorrelApp::PhotoGroupModel *model = list->photoModel();
    for (int row = 0; row < model->rowCount(); ++row)
        model->setStripOffset(row, 1'000'000);
    const Stall up = scrollEndToEnd(*screen, false);
    std::printf("%-28s longest stall scrolling down %.1f ms (own work %.1f ms), up with the "
                "strips at their end %.1f ms (own work %.1f ms)\n",
                "photos", down.wallMs, down.cpuMs, up.wallMs, up.cpuMs);
    Stall stall = worst(down, up);

    Heartbeat heartbeat;
    heartbeat.start();
    QElapsedTimer clock;
    clock.start();
    const auto settled = [&] {
        for (const auto &group : model->groups()) {
            for (const auto &tile : group.tiles) {
                const auto state = model->thumbnailState(tile.key);
                if (state == SorrelApp::PhotoGroupModel::Thumbnail::loading)
                    return false;
            }
        }
        return true;
    };
    while (!settled() && clock.elapsed() < 120'000)
        runFor(20);
    stall = worst(stall, heartbeat.stop());
    int loaded = 0;
    for (const auto &group : model->groups())
        for (const auto &tile : group.tiles)
            loaded +=
                model->thumbnailState(tile.key) == SorrelApp::PhotoGroupModel::Thumbnail::loaded;
    const auto after = residentMiB();
    report("2,000 photos in 200 groups", paint, stall);
    std::printf("%-28s %d thumbnails decoded in %.1f s after the scroll; resident %.0f MiB "
                "before the screen, peak %.0f MiB (target < 300)\n",
                "", loaded, clock.elapsed() / 1000.0, before.first, after.second);
}

// A completed run over `categoryIDs`, without items yet.
SorrelCore::ScanRun completedRun(std::vector<std::string> categoryIDs)
{
    SorrelCore::ScanRun run;
    run.id = Uuid::generate();
    run.startedAt = SorrelCore::now();
    run.finishedAt = run.startedAt;
    run.status = SorrelCore::ScanRunStatus::completed;
    run.categoryIDs = std::move(categoryIDs);
    run.completedCategoryIDs = run.categoryIDs;
    return run;
}

void categoryScreen(SorrelApp::AppEnvironment &environment)
{
    SorrelCore::ScanRun run = completedRun({"large-old-files"});
    for (int i = 0; i < 10'000; ++i)
        run.items.push_back(item("/home/bench/Documents/file-" + std::to_string(i) + ".bin",
                                 (i * 7919LL) % 10'000'000 + 1, "large-old-files"));
    environment.setCategoryRuns({{"large-old-files", std::move(run)}});
    std::unique_ptr<QWidget> screen;
    const double paint = firstPaint(screen, [&] {
        return std::make_unique<SorrelApp::CategoryResultView>(
            SorrelApp::SidebarItem::largeOldFiles, "large-old-files", environment);
    });
    report("10,000 category items", paint, scrollEndToEnd(*screen, true));
}

void duplicatesScreen(SorrelApp::AppEnvironment &environment)
{
    std::vector<SorrelCore::DuplicateGroup> groups;
    for (int g = 0; g < 5'000; ++g) {
        const std::string name = "copy-" + std::to_string(g) + ".iso";
        std::vector<ScanItem> items{
            item("/home/bench/Downloads/" + name, 1'000'000 + g, "duplicate-files"),
            item("/home/bench/Documents/" + name, 1'000'000 + g, "duplicate-files")};
        const Uuid keep = items.front().id;
        groups.emplace_back(Uuid::generate(), std::move(items),
                            SorrelCore::DuplicateMatchMethod::fullContentHash, keep);
    }
    environment.duplicateFileSearch().setResult(std::move(groups));
    std::unique_ptr<QWidget> screen;
    const double paint = firstPaint(
        screen, [&] { return std::make_unique<SorrelApp::DuplicateFilesView>(environment); });
    report("5,000 duplicate groups", paint, scrollEndToEnd(*screen, true));
}

// A Smart Scan of the flat home: 200,000 downloads. Its total is now counted once per file
// (the categories overlap), which sorts the paths: the dashboard and the Smart Scan screen do
// that once when a run arrives. Prints that count beside the plain sum, each screen's time to
// be built and shown with the run, and the GUI thread's longest stall when a new run of that
// size arrives while it is shown, beside the same with no screen.
void summaryScreens(SorrelApp::AppEnvironment &environment)
{
    SorrelCore::ScanRun run = completedRun({"system-junk", "trash-bin", "downloads",
                                            "large-old-files", "developer-junk", "privacy-traces"});
    char name[32];
    for (int i = 0; i < 200'000; ++i) {
        std::snprintf(name, sizeof name, "download-%06d.bin", i);
        run.items.push_back(item(fs::path("/home/bench/Downloads") / name, 4096, "downloads"));
    }

    const auto timeMs = [](auto work) {
        QElapsedTimer clock;
        clock.start();
        work();
        return clock.nsecsElapsed() / 1e6;
    };
    std::int64_t sink = 0;
    const double plain = timeMs([&] { sink += run.totalBytes(); });
    const double distinct = timeMs([&] { sink += SorrelCore::distinctTotal(run.items).bytes; });
    std::printf("%-28s total counted once %.1f ms, plain sum %.1f ms (%lld)\n",
                "Smart Scan of 200,000 items", distinct, plain, static_cast<long long>(sink % 10));

    // A new run replacing one of the same size, with no screen to show it: what storing it
    // costs the GUI thread by itself (the old run is freed there).
    const auto arrive = [&] {
        SorrelCore::ScanRun next = run;
        next.id = Uuid::generate();
        Heartbeat heartbeat;
        heartbeat.start();
        runFor(20);
        environment.setLatestScanRun(std::move(next));
        runFor(50);
        return heartbeat.stop();
    };
    environment.setLatestScanRun(run);
    const Stall alone = arrive();

    // One screen at a time, as the window shows them: its time to be built and shown with the
    // run, and the stall when the next run arrives while it is shown.
    const auto measure = [&](const char *screenName, auto make) {
        std::unique_ptr<QWidget> screen;
        const double shownMs = timeMs([&] {
            screen = make();
            screen->resize(windowWidth, windowHeight);
            screen->show();
            runFor(20);
        });
        const Stall arrival = arrive();
        std::printf("%-28s %s: built and shown in %.1f ms (with 20 ms of events); a new run "
                    "arriving: longest stall %.1f ms (own work %.1f ms; target < 50)\n",
                    "", screenName, shownMs, arrival.wallMs, arrival.cpuMs);
    };
    measure("dashboard", [&] {
        return std::make_unique<SorrelApp::DashboardView>(environment, [] { return std::nullopt; });
    });
    measure("Smart Scan", [&] { return std::make_unique<SorrelApp::SmartScanView>(environment); });
    std::printf("%-28s no screen: a new run arriving, longest stall %.1f ms (own work %.1f ms)\n",
                "", alone.wallMs, alone.cpuMs);
}

} // namespace

namespace {

const char *const usage =
    R"(The result screens with large results, each in a 1,200 x 800 window, offscreen (or on the
display QT_QPA_PLATFORM names): a category run of 10,000 items, 5,000 duplicate-file groups and
2,000 photos in 200 groups; then the dashboard and Smart Scan screens with a Smart Scan of
200,000 items. Prints each list screen's first paint, its longest stall while scrolled end to
end and the photos' peak memory; for the Smart Scan, the time to count its total once per file
beside the plain sum, each screen's time to be shown and the stall when a new run arrives.
Data goes to a temporary folder, removed at the end.

  screens_bench            the whole run
  screens_bench --help     this text
)";

} // namespace

int main(int argc, char **argv)
{
    SorrelPlatform::growHeapsInLargeSteps(); // as the application does
    if (SorrelBench::answerHelp(argc, argv, usage))
        return 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string pattern = (fs::temp_directory_path() / "sorrel-screens-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = pattern;
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

    int status = 0;
    {
        QApplication application(argc, argv);
        SorrelApp::StateTesting::FakeEngines fakes;
        SorrelApp::AppEnvironment environment(SorrelApp::withDefaults(fakes.dependencies()));
        std::printf("screens at %d x %d on the %s platform; the figures include the machine's "
                    "load\n",
                    windowWidth, windowHeight, qPrintable(QGuiApplication::platformName()));
        {
            // What the machine's load alone costs: the longest gap of an idle GUI thread.
            Heartbeat idle;
            idle.start();
            runFor(2000);
            std::printf("%-28s longest stall of an idle GUI thread over 2 s: %.1f ms\n", "idle",
                        idle.stop().wallMs);
        }
        try {
            // The photos first, so that the peak memory is theirs.
            photosScreen(environment, root);
            categoryScreen(environment);
            duplicatesScreen(environment);
            summaryScreens(environment);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "screens_bench: %s\n", error.what());
            status = 1;
        }
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return status;
}
