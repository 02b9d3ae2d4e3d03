// Smart Scan over a generated home folder, against `du -sk` over the same folders; see `usage`
// below.
//
// The whole comparison builds two fake homes with the same top-level layout (so the same
// number of items), one of N / 3 entries and one of N entries (default 300,000), spread over
// the folders the six categories read. On the larger one, after a warming run of each, it
// times five Smart Scans and five `du -sk` runs over the same folders and prints the medians.
// Then it runs one Smart Scan of each home in a fresh process and prints that process's peak
// resident memory: the two should be close, since the scan keeps items, not the entries it
// walks. bench/scan_peers.sh uses the other forms to time du in the same run.
#include "bench/support/GeneratedTree.h"
#include "bench/support/Process.h"
#include "platform/AllocatorTuning.h"
#include "scanning/DefaultCategories.h"
#include "scanning/DefaultScanEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using SorrelBench::ownPeakKiB;
using SorrelBench::runProgram;
using SorrelBench::selfPath;

namespace {

const char *const usage =
    R"(Smart Scan over a generated home folder, against du -sk over the same folders.

  scan_bench [--entries=N]         the whole comparison on fresh homes, removed afterwards
  scan_bench --make-home=DIR [--entries=N]
                                   only builds one home of N entries in DIR (a new folder)
  scan_bench --folders=HOME        prints the folders that du measures, one per line
  scan_bench --time-scan=HOME      times five Smart Scans of HOME (after a warming one)
  scan_bench --time-categories=HOME
                                   times each category of HOME alone (median of 3)
  scan_bench --scan-once HOME      one Smart Scan of HOME, then prints this process's peak
                                   resident memory in KiB
  scan_bench --help                this text

SORREL_BENCH_SHAPE picks how the homes are built: wide (default; the entries spread over the
folders the six categories read), deep (80 % of the entries in Documents, Library/Caches and
.npm, 9 files to a folder, many levels down, the rest spread as in the wide shape), combN (the
category folders empty but for Downloads/comb, a chain of N folders, 3,000 without N, each with
a folder of 5 small files beside the next link) or flat (the category folders empty but for
200,000 small files in Downloads). N does not apply to the comb and flat shapes.
)";

struct Location
{
    const char *relativePath;
    double share; // of all entries
    int groups;   // entries directly inside the location
};

// The folders of the six categories, with a share of the tree each.
const std::vector<Location> layout{
    {"Library/Caches", 0.18, 30},
    {"Library/Caches/Homebrew", 0.02, 5},
    {"Library/Logs", 0.03, 10},
    {".Trash", 0.06, 15},
    {"Downloads", 0.12, 40},
    {"Documents", 0.18, 20},
    {"Desktop", 0.04, 10},
    {"Movies", 0.02, 5},
    {"Pictures", 0.08, 10},
    {".npm", 0.06, 4},
    {".cache/yarn", 0.03, 4},
    {"go/pkg/mod", 0.05, 4},
    {".gradle/caches", 0.02, 4},
    {"Library/Application Support/Google/Chrome/Default/Code Cache", 0.03, 4},
    {"Library/Application Support/Google/Chrome/Profile 1/GPUCache", 0.02, 4},
    {"Library/Application Support/Firefox/Profiles/x.default/cache2", 0.03, 4},
    {"Library/Application Support/com.apple.sharedfilelist/ApplicationRecentDocuments", 0.03, 4},
};

// The folders `du -sk` measures: every location that a category reads, nested ones included
// (du counts a folder it has already met only once).
std::vector<std::string> duArguments(const fs::path &home)
{
    std::vector<std::string> arguments{"/usr/bin/du", "-sk"};
    for (const auto &location : layout)
        arguments.push_back((home / location.relativePath).string());
    arguments.push_back((home / "Library/Safari/History.db").string());
    return arguments;
}

void writeSmallFile(const fs::path &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    static const char bytes[200] = {'x'};
    if (::write(fd, bytes, sizeof bytes) < 0)
        std::perror(path.c_str());
    ::close(fd);
}

bool writeSmallFileAt(int folderFd, const std::string &name)
{
    const int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    static const char bytes[200] = {'x'};
    const bool written = fd >= 0 && ::write(fd, bytes, sizeof bytes) == sizeof bytes;
    if (fd >= 0)
        ::close(fd);
    return written;
}

// In the deep shape: the locations that hold most of the entries, with their shares.
const std::vector<std::pair<std::string, double>> deepLocations{
    {"Documents", 0.45}, {"Library/Caches", 0.25}, {".npm", 0.10}};

// The comb and flat homes: every folder that a category reads, empty but for Downloads, which
// holds the comb (in "Downloads/comb") or the flat shape's files. Returns the entries made in
// Downloads and the category folders (not the folders above them).
long buildNarrowHome(const fs::path &home, SorrelBench::TreeShape shape)
{
    long made = 0;
    for (const auto &location : layout) {
        fs::create_directories(home / location.relativePath);
        ++made;
    }
    const auto smallFile = [](int fd, const std::string &name, long) {
        return writeSmallFileAt(fd, name);
    };
    if (shape == SorrelBench::TreeShape::comb) {
        const int levels = SorrelBench::combLevelsFromEnvironment();
        if (!SorrelBench::makeComb(home / "Downloads/comb", levels, smallFile))
            std::exit(1);
        made += 1 + 7L * levels;
    } else {
        if (!SorrelBench::makeFlat(home / "Downloads", SorrelBench::flatFiles, smallFile))
            std::exit(1);
        made += SorrelBench::flatFiles;
    }
    fs::create_directories(home / "Library/Safari");
    writeSmallFile(home / "Library/Safari/History.db");
    return made + 1;
}

// Builds the home and returns the number of entries made.
long buildHome(const fs::path &home, long entries)
{
    long made = 0;
    constexpr int subfolders = 10;
    const SorrelBench::TreeShape shape = SorrelBench::shapeFromEnvironment();
    if (shape == SorrelBench::TreeShape::comb || shape == SorrelBench::TreeShape::flat)
        return buildNarrowHome(home, shape);
    const bool deep = shape == SorrelBench::TreeShape::deep;
    double wideShare = 1.0;
    if (deep) {
        for (const auto &[relativePath, share] : deepLocations) {
            // Entries in the deep shape: 9 files and their folder, so 9 / 10 of them files.
            const long files = std::lround(share * static_cast<double>(entries) * 0.9);
            if (!SorrelBench::makeDeepTree(home / relativePath, files, 3,
                                           [](int fd, const std::string &name, long) {
                                               return writeSmallFileAt(fd, name);
                                           }))
                std::exit(1);
            made += files + (files + 8) / 9;
            wideShare -= share;
        }
    }
    for (const auto &location : layout) {
        const fs::path root = home / location.relativePath;
        fs::create_directories(root);
        const double share = deep ? location.share * wideShare : location.share;
        const double perGroup = share * static_cast<double>(entries) / location.groups;
        const int files =
            std::max(1, static_cast<int>(std::lround((perGroup - 1) / subfolders - 1)));
        for (int g = 0; g < location.groups; ++g) {
            const fs::path group = root / ("group-" + std::to_string(g));
            fs::create_directory(group);
            ++made;
            for (int d = 0; d < subfolders; ++d) {
                const fs::path folder = group / ("folder-" + std::to_string(d));
                fs::create_directory(folder);
                ++made;
                for (int f = 0; f < files; ++f) {
                    writeSmallFile(folder / ("file-" + std::to_string(f) + ".dat"));
                    ++made;
                }
            }
        }
    }
    fs::create_directories(home / "Library/Safari");
    writeSmallFile(home / "Library/Safari/History.db");
    return made + 1;
}

SorrelCore::ScanRun smartScan(const fs::path &home)
{
    ::setenv("HOME", home.c_str(), 1);
    const SorrelScanning::DefaultScanEngine engine(SorrelScanning::makeDefaultCategories());
    long reports = 0;
    auto run = engine.scan([&reports](const SorrelCore::ScanProgress &) { ++reports; });
    return run;
}

template <typename Work>
double medianSeconds(int repetitions, Work work)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The value of an option written --name=VALUE, when argument is that option.
bool optionValue(const std::string &argument, const std::string &name, std::string &value)
{
    const std::string prefix = "--" + name + "=";
    if (argument.rfind(prefix, 0) != 0)
        return false;
    value = argument.substr(prefix.size());
    return true;
}

void printScanTimes(const fs::path &home, long entries)
{
    const auto warm = smartScan(home);
    const double scanSeconds = medianSeconds(5, [&] { smartScan(home); });
    std::printf("Smart Scan (%ld entries, %zu items, %lld bytes): median of 5 %.3f s", entries,
                warm.items.size(), static_cast<long long>(warm.totalBytes()), scanSeconds);
    if (entries > 0)
        std::printf(", %.0f entries/s", static_cast<double>(entries) / scanSeconds);
    std::printf("\n");
}

long countEntries(const fs::path &home)
{
    long entries = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(home, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        ++entries;
    return entries;
}

} // namespace

int main(int argc, char **argv)
{
    SorrelPlatform::growHeapsInLargeSteps(); // as the application does
    if (SorrelBench::answerHelp(argc, argv, usage))
        return 0;
    long entries = 300'000;
    std::optional<std::string> makeHome;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        std::string value;
        if (argument == "--scan-once" && i + 1 < argc) {
            // The child of the memory measurement: one Smart Scan, then its own peak. The run is
            // left to the end of the process, as the application keeps it: taking it apart item
            // by item is no part of a scan.
            const auto run = smartScan(argv[i + 1]);
            std::printf("%ld\n", ownPeakKiB());
            std::fflush(stdout);
            std::_Exit(run.items.empty() && run.categoryIDs.empty() ? 1 : 0);
        }
        if (optionValue(argument, "entries", value)) {
            entries = std::atol(value.c_str());
        } else if (optionValue(argument, "make-home", value)) {
            makeHome = value;
        } else if (optionValue(argument, "folders", value)) {
            const auto arguments = duArguments(value);
            for (auto folder = arguments.begin() + 2; folder != arguments.end(); ++folder)
                std::printf("%s\n", folder->c_str());
            return 0;
        } else if (optionValue(argument, "time-categories", value)) {
            ::setenv("HOME", value.c_str(), 1);
            const SorrelScanning::DefaultScanEngine engine(SorrelScanning::makeDefaultCategories());
            for (const auto &category : engine.categories()) {
                const double seconds = medianSeconds(3, [&] { engine.scan(category->id()); });
                std::printf("%s %.3f s\n", category->id().c_str(), seconds);
            }
            return 0;
        } else if (optionValue(argument, "time-scan", value)) {
            printScanTimes(value, countEntries(value));
            return 0;
        } else {
            std::fprintf(stderr, "unknown argument: %s\n", argument.c_str());
            return 2;
        }
    }
    if (makeHome) {
        // Only ever builds in a folder of its own, so it never mixes with or removes anything
        // that was there.
        std::error_code error;
        if (makeHome->empty() || !fs::create_directory(*makeHome, error)) {
            std::fprintf(stderr, "--make-home needs a new folder: %s\n", makeHome->c_str());
            return 1;
        }
        std::printf("built a home of %ld entries in %s\n", buildHome(*makeHome, entries),
                    makeHome->c_str());
        return 0;
    }

    const fs::path base =
        fs::temp_directory_path() / ("sorrel-scan-bench-" + std::to_string(::getpid()));
    const fs::path smallHome = base / "small";
    const fs::path fullHome = base / "full";
    std::error_code error;
    if (!fs::create_directory(base, error)) {
        std::fprintf(stderr, "cannot make %s\n", base.c_str());
        return 1;
    }
    std::printf("building the homes in %s ...\n", base.c_str());
    const long smallEntries = buildHome(smallHome, entries / 3);
    const long fullEntries = buildHome(fullHome, entries);
    std::printf("small home: %ld entries; full home: %ld entries\n", smallEntries, fullEntries);

    // Warm both sides on the full home.
    const auto warm = smartScan(fullHome);
    runProgram(duArguments(fullHome), true);

    const double scanSeconds = medianSeconds(5, [&] { smartScan(fullHome); });
    const double duSeconds = medianSeconds(5, [&] { runProgram(duArguments(fullHome), true); });
    std::printf("\nSmart Scan, full home (%ld entries, %zu items, %lld bytes):\n", fullEntries,
                warm.items.size(), static_cast<long long>(warm.totalBytes()));
    std::printf("  Smart Scan   median of 5: %8.3f s\n", scanSeconds);
    std::printf("  du -sk       median of 5: %8.3f s  (same folders)\n", duSeconds);
    std::printf("  ratio Smart Scan / du   : %8.2f\n", scanSeconds / duSeconds);

    std::printf("  per category (median of 5):");
    ::setenv("HOME", fullHome.c_str(), 1);
    const SorrelScanning::DefaultScanEngine engine(SorrelScanning::makeDefaultCategories());
    for (const auto &category : engine.categories()) {
        const double seconds = medianSeconds(5, [&] { engine.scan(category->id()); });
        std::printf(" %s %.3f s;", category->id().c_str(), seconds);
    }
    std::printf("\n");

    const auto smallPeak = runProgram({selfPath(), "--scan-once", smallHome.string()});
    const auto fullPeak = runProgram({selfPath(), "--scan-once", fullHome.string()});
    std::printf("\nPeak resident memory of one Smart Scan in a fresh process:\n");
    std::printf("  small home (%7ld entries): %6ld KiB\n", smallEntries,
                std::atol(smallPeak.c_str()));
    std::printf("  full home  (%7ld entries): %6ld KiB\n", fullEntries,
                std::atol(fullPeak.c_str()));

    fs::remove_all(base, error);
    return 0;
}
