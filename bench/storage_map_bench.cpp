// Breaks a generated folder down with DefaultStorageMapEngine; see `usage` below for the shapes.
#include "bench/support/GeneratedTree.h"
#include "organisation/DefaultStorageMapEngine.h"
#include "platform/AllocatorTuning.h"
#include "platform/DirectoryWalker.h"
#include "platform/FileMove.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds test trees of fixed shapes and measures how long the storage map engine takes to break
// one down. main answers the two single-pass modes itself and hands everything else to
// runTreeBenchmarks, together with makeTree and the tree pointer that the benchmark reads.
// makeTree leaves the comb and flat shapes to shared helpers, builds the wide one here, and for
// the deep one adds the helper's folders to its own loose files. File sizes follow from fixed
// formulas, so a shape comes out the same each time.
const char *const usage =
    R"(Breaks a generated folder down with the storage map (DefaultStorageMapEngine).

  storage_map_bench [BENCHMARK FLAGS]   the breakdown benchmark, on a tree made under /tmp and
                                        removed at the end, or on SORREL_BENCH_STORAGE_TREE
  storage_map_bench --make-tree=DIR     only makes the tree at DIR (a new folder)
  storage_map_bench --breakdown=DIR     breaks DIR down once and prints the total size, the
                                        number of children and the largest child's name
  storage_map_bench --walk-total=DIR    prints the size of everything visible below DIR, summed
                                        by one sequential walk (what a breakdown adds up to)
  storage_map_bench --help              this text

SORREL_BENCH_SHAPE picks the tree: wide (default; 40 child folders of 25 folders of 300 files,
beside 40 files at the top, 301,080 entries), deep (3 child folders holding 270,000 files 9 to
a folder, beside the same 40 files), combN (a chain of N folders, 3,000 without N, each with a
folder of 5 files beside the next link), flat (200,000 small files in the folder itself).
)";

// Opens the name relative to folderFd, so the folder's path is not resolved again for every file.
bool makeFile(int folderFd, const std::string &name, off_t size)
{
    const int fd = openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Real data for a part of the files, so that allocated sizes are not all zero.
    bool written = true;
    // Sizes that are positive multiples of 3 get real bytes; the others, zero included, get just
    // their length through ftruncate, which leaves a hole without data blocks. So 36,867 is
    // written out, while 12,289 is a hole.
    if (size > 0 && size % 3 == 0) {
        const std::string bytes(static_cast<std::size_t>(size), 'd');
        written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    } else {
        written = ftruncate(fd, size) == 0;
    }
    close(fd);
    return written;
}

// Wide: 40 + 40 × (1 + 25 × (1 + 300)) = 301,080 entries. Deep: 40 + 3 + 270,000 files and
// 30,000 folders below the 3 = 300,040 entries.
bool makeTree(const std::filesystem::path &root)
{
    const SorrelBench::TreeShape shape = SorrelBench::shapeFromEnvironment();
    // Spreads sizes over 0 to 8,191 bytes: index 1 gives 104,729 % 8,192 = 6,425. The product
    // passes the range of a 32-bit int from index 20,506 on, so index has to be a long.
    const auto sized = [](int folderFd, const std::string &name, long index) {
        return makeFile(folderFd, name, (index * 104729) % 8192);
    };
    if (shape == SorrelBench::TreeShape::comb)
        return SorrelBench::makeComb(root, SorrelBench::combLevelsFromEnvironment(), sized);
    // Every file of the flat folder holds data, so that each is a tile of the treemap.
    if (shape == SorrelBench::TreeShape::flat)
        return mkdir(root.c_str(), 0755) == 0 &&
               SorrelBench::makeFlat(root, SorrelBench::flatFiles,
                                     [](int folderFd, const std::string &name, long index) {
                                         // Gives multiples of 3 from 3 to 300 bytes, which
                                         // makeFile writes as real data: index 99 gives 300 and
                                         // index 100 starts again at 3.
                                         return makeFile(folderFd, name, 3 * (1 + index % 100));
                                     });
    const bool deep = shape == SorrelBench::TreeShape::deep;
    // mkdir fails on an existing folder, so a tree is never mixed into one that is already there.
    if (mkdir(root.c_str(), 0755) != 0)
        return false;
    const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return false;
    // Once this turns false the loops stop, but control still reaches the close calls, which an
    // early return would skip.
    bool made = true;
    for (int top = 0; made && top < 40; ++top) {
        made = makeFile(rootFd, "loose-" + std::to_string(top) + ".bin", top * 12289 % 65536);
        // The deep shape takes just the 40 loose files from this loop; its folders come from
        // makeDeepTree at the end.
        if (deep)
            continue;
        const std::filesystem::path topFolder = root / ("child-" + std::to_string(top));
        made = made && mkdir(topFolder.c_str(), 0755) == 0;
        for (int middle = 0; made && middle < 25; ++middle) {
            const std::filesystem::path folder = topFolder / ("sub-" + std::to_string(middle));
            made = mkdir(folder.c_str(), 0755) == 0;
            const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            made = made && folderFd >= 0;
            for (int file = 0; made && file < 300; ++file) {
                made = makeFile(folderFd, "file-" + std::to_string(file) + ".dat",
                                (top * 7919 + middle * 104729 + file * 31) % 8192);
            }
            // Closed before the next folder is opened; otherwise the wide tree would hold 1,000
            // descriptors at once.
            if (folderFd >= 0)
                close(folderFd);
        }
    }
    close(rootFd);
    return made && (!deep || SorrelBench::makeDeepTree(root, 270'000, 3, sized));
}

// Has to be set before the benchmark runs, as BM_StorageMapBreakdown dereferences it without a
// check.
SorrelBench::GeneratedTree *tree = nullptr;

void BM_StorageMapBreakdown(benchmark::State &state)
{
    const SorrelOrganisation::DefaultStorageMapEngine engine;
    std::int64_t total = 0;
    std::size_t children = 0;
    for (auto _ : state) {
        // The entries go out of scope at the end of each pass, so the measured time includes
        // destroying them, unlike in the --breakdown mode.
        const auto entries = engine.breakdown(tree->root());
        // Reset on each pass, so that the counters below describe one breakdown and not the sum
        // over the iterations.
        total = 0;
        for (const auto &entry : entries)
            total += entry.sizeBytes;
        children = entries.size();
        benchmark::DoNotOptimize(total);
    }
    state.counters["children"] = static_cast<double>(children);
    state.counters["KiB"] = static_cast<double>(total) / 1024.0;
}

BENCHMARK(BM_StorageMapBreakdown)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    SorrelPlatform::growHeapsInLargeSteps(); // as the application does
    const std::string breakdownOption = "--breakdown=";
    const std::string walkTotalOption = "--walk-total=";
    // rfind with position 0 can match just at the start, which makes it a prefix test; the folder
    // is whatever follows the equals sign.
    if (argc == 2 && std::string(argv[1]).rfind(breakdownOption, 0) == 0) {
        std::int64_t total = 0;
        const auto entries = SorrelOrganisation::DefaultStorageMapEngine().breakdown(
            argv[1] + breakdownOption.size());
        for (const auto &entry : entries)
            total += entry.sizeBytes;
        // Takes the first entry as the largest, so it relies on breakdown returning the entries in
        // descending order of size. An empty folder prints a dash, which keeps three fields on the
        // line.
        const std::string largest = entries.empty() ? "-" : std::string(entries.front().name());
        std::printf("%lld %zu %s\n", static_cast<long long>(total), entries.size(),
                    largest.c_str());
        // The entries are left to the end of the process, as the application keeps them:
        // taking them apart one by one is no part of a breakdown.
        std::fflush(stdout);
        // _Exit runs no destructors and need not flush stdio buffers, so without the fflush above
        // the line could be lost when the output is a pipe.
        std::_Exit(0);
    }
    if (argc == 2 && std::string(argv[1]).rfind(walkTotalOption, 0) == 0) {
        std::int64_t total = 0;
        SorrelPlatform::walkDirectory(argv[1] + walkTotalOption.size(), {.skipHidden = true},
                                      [&total](const SorrelPlatform::WalkEntry &entry) {
                                          // Sums allocated sizes, not lengths, so a file that is
                                          // one large hole adds little or nothing. Folders are
                                          // walked through, but their own blocks are left out.
                                          if (!entry.facts.isDirectory())
                                              total += entry.facts.allocatedSize;
                                          return SorrelPlatform::WalkAction::proceed;
                                      });
        std::printf("%lld\n", static_cast<long long>(total));
        return 0;
    }
    return SorrelBench::runTreeBenchmarks(argc, argv, usage, "SORREL_BENCH_STORAGE_TREE", "storage",
                                          makeTree, tree);
}
