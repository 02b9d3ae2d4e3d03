// One request of many small files quarantined through the state object, beside `mv` + `sync -f`
// and `gio trash` of the same files; see `usage`.
#include "SorrelApp/shell/CompositionRoot.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "SorrelApp/state/tests/support/FakeEngines.h"
#include "bench/support/Process.h"
#include "bench/support/Usage.h"
#include "core/Uuid.h"
#include "platform/AllocatorTuning.h"
#include "platform/FileMove.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char *const usage =
    R"(One request of N small files (1 KiB each, each its own item, as the Downloads and Duplicate
Files screens send them) quarantined through the state object (the real engine, store and audit
log, each run a fresh process with a fresh data folder on the disk under /tmp), beside `mv` of the
same files into one folder followed by one `sync -f` of it (the least a move that survives a power
cut can cost) and, where installed, `gio trash` of them (which flushes nothing).

  bulk_quarantine_bench [--files=N,M,...]   (default 2000,10000)
  bulk_quarantine_bench --help              this text

Each count runs with the files beside the quarantine (one file system) and, where a memory file
system can be mounted (as root), with them on one while the quarantine stays on the disk (two
file systems). Prints seconds per tool and Sorrel's time over each peer's.
)";

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// N files of 1 KiB in `folder`, made empty first.
void makeFiles(const fs::path &folder, int count)
{
    // Leftovers go first, whether the previous tool moved all, some or none of them, so the folder
    // ends up with exactly `count` files. Both the shell's `*` and the child's directory listing
    // take whatever they find there.
    if (fs::exists(folder))
        SorrelPlatform::removeTree(folder);
    fs::create_directories(folder);
    const std::string bytes(1024, 'x');
    for (int index = 0; index < count; ++index) {
        const std::string name = (folder / ("file-" + std::to_string(index) + ".bin")).native();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // A short write counts as a failure too, since the child declares 1024 bytes for each
        // item.
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != 1024) {
            std::perror(name.c_str());
            std::exit(1);
        }
        ::close(fd);
    }
    // What was written is on the disk before any tool is timed.
    ::sync();
}

// The shell's own start is part of the time. Commands joined with && give status 0 only when each
// has succeeded, so a failure anywhere yields -1, which `secondsText` and `ratio` turn into n/a.
double timeShell(const std::string &command)
{
    const auto started = Clock::now();
    const int status = std::system(command.c_str());
    const double taken = seconds(Clock::now() - started);
    return status == 0 ? taken : -1;
}

std::string quoted(const fs::path &path)
{
    return "'" + path.native() + "'";
}

// The child: every file in `folder` quarantined in one request through the state object, the
// data folder under XDG_DATA_HOME; prints the seconds from the request to its end.
int quarantineThroughState(int argc, char **argv, const fs::path &folder)
{
    QCoreApplication application(argc, argv);
    // Declared before `dependencies` and `state`, so it is destroyed after both.
    SorrelApp::StateTesting::FakeEngines fakes;
    SorrelApp::AppEnvironment::Dependencies dependencies = fakes.dependencies();
    dependencies.quarantineEngine = nullptr; // the real one, on the real store and audit log
    dependencies = SorrelApp::withDefaults(std::move(dependencies));
    SorrelApp::AppEnvironment state(dependencies);
    std::vector<SorrelCore::ScanItem> items;
    for (const auto &entry : fs::directory_iterator(folder))
        items.push_back({.id = SorrelCore::Uuid::generate(),
                         .path = entry.path(),
                         .displayName = entry.path().filename().native(),
                         .sizeBytes = 1024,
                         .categoryID = "downloads",
                         .reason = "Old download",
                         .discoveredAt = SorrelCore::now()});
    // Taken before `items` is moved into the request, after which its size can't be relied on.
    // Listing the folder and building the items stay outside the timed span.
    const std::size_t count = items.size();
    QEventLoop loop;
    std::size_t quarantined = 0;
    std::string firstReason;
    const auto started = Clock::now();
    double taken = 0;
    // The callback writes to this function's locals by reference, so the function must not return
    // before it has run; `loop.exec()` holds it here until `loop.quit()`. The clock is read first,
    // which keeps the handling of the result out of the figure.
    state.quarantineScanItems(std::move(items), [&](SorrelCore::QuarantineResult result) {
        taken = seconds(Clock::now() - started);
        quarantined = result.quarantined.size();
        if (!result.failed.empty())
            firstReason = result.failed[0].reason;
        loop.quit();
    });
    loop.exec();
    // A partial quarantine prints no time, because moving fewer files would pass for a faster run.
    // The message goes to stderr, apart from the figure on stdout.
    if (quarantined != count) {
        std::fprintf(stderr, "%zu of %zu quarantined (%s)\n", quarantined, count,
                     firstReason.c_str());
        return 1;
    }
    std::printf("%.3f\n", taken);
    return 0;
}

// Moves this process into a mount namespace of its own and mounts a memory file system at
// `mountPoint`; false (with the reason printed) where that is not allowed.
bool mountScratch(const fs::path &mountPoint)
{
    fs::create_directories(mountPoint);
    // Making the mounts private, recursively, keeps the new one from spreading back to the
    // namespace this process came from. Processes started afterwards inherit the new namespace, so
    // the child and the shell commands see the memory file system as well.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
        return std::perror("a mount namespace of its own"), false;
    if (::mount("sorrel-bench", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=512m,mode=0755") != 0)
        return std::perror("mounting a memory file system"), false;
    return true;
}

// One line of the table. A time of -1 means there is no measurement, because the tool failed or
// was not run, and stays distinct from a real time that rounds to 0.000.
struct Row
{
    int files = 0;
    bool apart = false;
    double sorrel = -1;
    double moveAndSync = -1;
    double trash = -1;
};

// `index` must differ between calls that share a `root`: it names the data folder and the folder
// `mv` fills, so no row starts with another row's records or files. `sources` may be reused, as it
// is refilled before each tool.
Row measure(const fs::path &root, const fs::path &sources, int files, bool apart, int index)
{
    Row row{.files = files, .apart = apart};
    const fs::path data = root / ("data-" + std::to_string(index));
    const fs::path home = root / "home";
    fs::create_directories(home);
    makeFiles(sources, files);
    const std::string environment = "HOME=" + quoted(home) + " XDG_DATA_HOME=" + quoted(data) +
                                    " XDG_CONFIG_HOME=" + quoted(root / "config") + " ";
    // The variables are set through env for the child alone, so this process keeps its own
    // environment. The child is this same program, sent into `quarantineThroughState` by its
    // --quarantine-folder argument.
    const std::string output = SorrelBench::runProgram(
        {"/usr/bin/env", "HOME=" + home.native(), "XDG_DATA_HOME=" + data.native(),
         "XDG_CONFIG_HOME=" + (root / "config").native(), "QT_QPA_PLATFORM=offscreen",
         SorrelBench::selfPath(), "--quarantine-folder=" + sources.native()});
    if (!output.empty())
        row.sorrel = std::atof(output.c_str());

    const fs::path moved = root / ("moved-" + std::to_string(index));
    fs::create_directories(moved);
    // The quarantine has taken the files away, so `mv` needs a new set; the trash run below needs
    // another for the same reason.
    makeFiles(sources, files);
    row.moveAndSync = timeShell("cd " + quoted(sources) + " && mv -- * " + quoted(moved) +
                                " && sync -f " + quoted(moved));

    if (::access("/usr/bin/gio", X_OK) == 0) {
        makeFiles(sources, files);
        row.trash = timeShell("cd " + quoted(sources) + " && " + environment +
                              "gio trash -- * 2>/dev/null");
    }
    return row;
}

std::string ratio(double sorrel, double peer)
{
    // Rejects both the -1 of a missing time and a zero that would be divided by. With 1.5 s for
    // Sorrel and 0.5 s for the peer the result is "3.0x", so values above 1 mean Sorrel was
    // slower.
    if (sorrel <= 0 || peer <= 0)
        return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.1fx", sorrel / peer);
    return text;
}

std::string secondsText(double value)
{
    if (value < 0)
        return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

} // namespace

// Runs as parent or child. Given --quarantine-folder it does one quarantine and returns before any
// scratch folder is made; otherwise it measures each count, starting itself again for the Sorrel
// figure.
int main(int argc, char **argv)
{
    SorrelPlatform::growHeapsInLargeSteps(); // as the application does
    if (SorrelBench::answerHelp(argc, argv, usage))
        return 0;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--quarantine-folder=", 0) == 0)
            return quarantineThroughState(argc, argv, argument.substr(20));
        if (argument.rfind("--files=", 0) == 0) {
            // Position 8 is just past "--files=". For "--files=2000,10000" the first pass reads
            // 2000 from 8 up to the comma at 12; the second starts at 13, finds no comma and reads
            // 10000 up to the end at 18. `start` then becomes 19 and the loop stops.
            for (std::size_t start = 8; start < argument.size();) {
                std::size_t end = argument.find(',', start);
                if (end == std::string::npos)
                    end = argument.size();
                counts.push_back(std::atoi(argument.substr(start, end - start).c_str()));
                start = end + 1;
            }
        }
    }
    if (counts.empty())
        counts = {2000, 10000};

    std::string pattern = "/tmp/sorrel-bulk-quarantine-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::perror("/tmp"), 1;
    const fs::path root = pattern;
    std::vector<Row> rows;
    int index = 0;
    for (const int files : counts)
        rows.push_back(measure(root, root / "home" / "Downloads", files, false, index++));
    const fs::path apartFolder = root / "apart";
    // This comes after the runs on one file system because it changes the mount namespace of the
    // whole process. `index` carries on from those runs: with the two default counts they use 0
    // and 1, and these use 2 and 3.
    if (mountScratch(apartFolder)) {
        for (const int files : counts)
            rows.push_back(measure(root, apartFolder / "Downloads", files, true, index++));
        ::umount2(apartFolder.c_str(), MNT_DETACH);
    }
    // The memory file system is detached by now, so the tree to remove holds just its empty mount
    // point.
    SorrelPlatform::removeTree(root);

    std::printf("files  | file systems | Sorrel s | mv+sync -f s | gio trash s | Sorrel/mv+sync "
                "| Sorrel/gio trash\n");
    for (const Row &row : rows)
        std::printf("%6d | %-12s | %8s | %12s | %11s | %14s | %s\n", row.files,
                    row.apart ? "two" : "one", secondsText(row.sorrel).c_str(),
                    secondsText(row.moveAndSync).c_str(), secondsText(row.trash).c_str(),
                    ratio(row.sorrel, row.moveAndSync).c_str(),
                    ratio(row.sorrel, row.trash).c_str());
    for (const bool apart : {false, true}) {
        double smallest = -1;
        double largest = -1;
        int fewest = 0;
        int most = 0;
        for (const Row &row : rows) {
            if (row.apart != apart || row.sorrel < 0)
                continue;
            // `smallest` and `largest` are the times of the lowest and highest counts, not the
            // extreme times. Zero in `fewest` stands for no row so far; rows without a Sorrel time
            // were skipped above.
            if (fewest == 0 || row.files < fewest)
                fewest = row.files, smallest = row.sorrel;
            if (row.files > most)
                most = row.files, largest = row.sorrel;
        }
        // Needs two different counts, so a single count or a skipped group prints nothing. If 2000
        // files took 0.5 s and 10000 took 3.0 s, the line says 6.0x for five times the files,
        // slightly worse than linear growth.
        if (most > fewest && smallest > 0)
            std::printf("%s file system%s: %d files took %.1fx the time of %d\n",
                        apart ? "two" : "one", apart ? "s" : "", most, largest / smallest, fewest);
    }
    return 0;
}
