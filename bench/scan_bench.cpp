// Smart Scan over a generated home folder, against `du -sk` over the same folders.
//
//   scan_bench [--entries N] [--keep FOLDER]
//
// With --keep the homes stay in FOLDER (FOLDER/small and FOLDER/full) and a later run with the
// same FOLDER and N uses them again instead of building them anew.
// Builds two fake homes with the same top-level layout (so the same number of items), one of
// N / 3 entries and one of N entries (default 300,000), spread over the folders the six
// categories read. On the larger one, after a warming run of each, it times five Smart Scans
// and five `du -sk` runs over the same folders and prints the medians. Then it runs one Smart
// Scan of each home in a fresh process and prints that process's peak resident memory: the two
// should be close, since the scan keeps items, not the entries it walks.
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
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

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

// Builds the home and returns the number of entries made.
long buildHome(const fs::path &home, long entries)
{
    long made = 0;
    constexpr int subfolders = 10;
    for (const auto &location : layout) {
        const fs::path root = home / location.relativePath;
        fs::create_directories(root);
        const double perGroup = location.share * static_cast<double>(entries) / location.groups;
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

// Runs a program to its end with its output thrown away; returns its resource use.
rusage runQuietly(const std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    for (const auto &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    return usage;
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

std::string selfPath()
{
    return fs::read_symlink("/proc/self/exe").string();
}

} // namespace

int main(int argc, char **argv)
{
    long entries = 300'000;
    fs::path keep;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--scan-once" && i + 1 < argc) {
            // The child of the memory measurement: one Smart Scan, nothing else.
            const auto run = smartScan(argv[i + 1]);
            std::printf("%zu\n", run.items.size());
            return 0;
        }
        if (argument == "--entries" && i + 1 < argc)
            entries = std::atol(argv[++i]);
        else if (argument == "--keep" && i + 1 < argc)
            keep = argv[++i];
    }

    const fs::path base = keep.empty() ? fs::temp_directory_path() /
                                             ("sorrel-scan-bench-" + std::to_string(::getpid()))
                                       : keep;
    const fs::path smallHome = base / "small";
    const fs::path fullHome = base / "full";
    const fs::path marker = base / ("built-" + std::to_string(entries));
    long smallEntries = 0;
    long fullEntries = 0;
    if (!keep.empty() && fs::exists(marker)) {
        std::FILE *file = std::fopen(marker.c_str(), "r");
        if (!file || std::fscanf(file, "%ld %ld", &smallEntries, &fullEntries) != 2)
            return 1;
        std::fclose(file);
        std::printf("using the homes in %s\n", base.c_str());
    } else {
        fs::remove_all(base);
        std::printf("building the homes in %s ...\n", base.c_str());
        smallEntries = buildHome(smallHome, entries / 3);
        fullEntries = buildHome(fullHome, entries);
        std::FILE *file = std::fopen(marker.c_str(), "w");
        if (file) {
            std::fprintf(file, "%ld %ld\n", smallEntries, fullEntries);
            std::fclose(file);
        }
    }
    std::printf("small home: %ld entries; full home: %ld entries\n", smallEntries, fullEntries);

    // Warm both sides on the full home.
    const auto warm = smartScan(fullHome);
    runQuietly(duArguments(fullHome));

    const double scanSeconds = medianSeconds(5, [&] { smartScan(fullHome); });
    const double duSeconds = medianSeconds(5, [&] { runQuietly(duArguments(fullHome)); });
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

    const auto smallUsage = runQuietly({selfPath(), "--scan-once", smallHome.string()});
    const auto fullUsage = runQuietly({selfPath(), "--scan-once", fullHome.string()});
    const auto duUsage = runQuietly(duArguments(fullHome));
    std::printf("\nPeak resident memory of one Smart Scan in a fresh process:\n");
    std::printf("  small home (%7ld entries): %6ld KiB\n", smallEntries, smallUsage.ru_maxrss);
    std::printf("  full home  (%7ld entries): %6ld KiB\n", fullEntries, fullUsage.ru_maxrss);
    std::printf("  du -sk on the full home   : %6ld KiB\n", duUsage.ru_maxrss);

    if (keep.empty())
        fs::remove_all(base);
    return 0;
}
