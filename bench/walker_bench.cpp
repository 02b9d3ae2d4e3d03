// Walks a generated tree of about 300,000 entries with walkDirectory and with walkInOrder. The tree
// is made under /tmp and removed at the end, unless SORREL_BENCH_WALKER_TREE names an existing tree
// to walk (walker_peers.sh does that, to measure find on the same tree in the same run).
// `walker_bench --make-tree=DIR` only makes the tree.
#include "bench/support/GeneratedTree.h"
#include "platform/AllocatorTuning.h"
#include "platform/DirectoryWalker.h"
#include "platform/FileMove.h"
#include "platform/ParallelWalk.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace SorrelPlatform;

// 30 folders of 30 folders of 332 files: 299,730 entries, file sizes 0 to 4095 bytes (sparse).
bool makeTree(const std::filesystem::path &root)
{
    if (mkdir(root.c_str(), 0755) != 0)
        return false;
    for (int top = 0; top < 30; ++top) {
        const std::filesystem::path topFolder = root / ("folder-" + std::to_string(top));
        if (mkdir(topFolder.c_str(), 0755) != 0)
            return false;
        for (int middle = 0; middle < 30; ++middle) {
            const std::filesystem::path folder = topFolder / ("sub-" + std::to_string(middle));
            if (mkdir(folder.c_str(), 0755) != 0)
                return false;
            int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folderFd < 0)
                return false;
            for (int file = 0; file < 332; ++file) {
                const std::string name = "file-" + std::to_string(file) + ".dat";
                int fd = openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (fd < 0 ||
                    ftruncate(fd, (top * 7919 + middle * 104729 + file * 31) % 4096) != 0) {
                    close(folderFd);
                    return false;
                }
                close(fd);
            }
            close(folderFd);
        }
    }
    return true;
}

SorrelBench::GeneratedTree *tree = nullptr;

void walk(benchmark::State &state, WalkOptions options)
{
    std::int64_t entries = 0;
    for (auto _ : state) {
        std::int64_t count = 0;
        std::int64_t bytes = 0;
        walkDirectory(tree->root(), options, [&](const WalkEntry &entry) {
            ++count;
            bytes += entry.facts.logicalSize;
            return WalkAction::proceed;
        });
        benchmark::DoNotOptimize(bytes);
        entries += count;
    }
    state.SetItemsProcessed(entries);
    state.counters["entries"] =
        static_cast<double>(entries) / static_cast<double>(state.iterations());
}

void BM_WalkDirectory(benchmark::State &state)
{
    walk(state, {});
}

void BM_WalkDirectorySorted(benchmark::State &state)
{
    walk(state, {.sorted = true});
}

// The same walk on the walk's threads (one per processor, at most 8), entries counted per folder
// and taken in walk order; real time, since the work is not on the benchmark's thread.
void BM_ParallelWalkInOrder(benchmark::State &state)
{
    struct Counts
    {
        std::int64_t entries = 0;
        std::int64_t bytes = 0;
    };
    std::int64_t entries = 0;
    for (auto _ : state) {
        Counts total;
        walkInOrder<Counts>(
            tree->root(), {.walk = {.sorted = true}, .threads = 0},
            [](const WalkEntry &entry, Counts &counts) {
                ++counts.entries;
                counts.bytes += entry.facts.logicalSize;
                return WalkAction::proceed;
            },
            [&total](Counts &counts) {
                total.entries += counts.entries;
                total.bytes += counts.bytes;
                return true;
            });
        benchmark::DoNotOptimize(total.bytes);
        entries += total.entries;
    }
    state.SetItemsProcessed(entries);
    state.counters["entries"] =
        static_cast<double>(entries) / static_cast<double>(state.iterations());
}

// The same walk summed in any order, as folder sizes are.
void BM_ParallelWalkInAnyOrder(benchmark::State &state)
{
    std::int64_t entries = 0;
    for (auto _ : state) {
        std::int64_t count = 0;
        walkInAnyOrder<std::int64_t>(
            tree->root(), {.walk = {}, .threads = 0},
            [](const WalkEntry &, std::int64_t &folderCount) {
                ++folderCount;
                return WalkAction::proceed;
            },
            [&count](std::int64_t &folderCount) {
                count += folderCount;
                return true;
            });
        benchmark::DoNotOptimize(count);
        entries += count;
    }
    state.SetItemsProcessed(entries);
    state.counters["entries"] =
        static_cast<double>(entries) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_WalkDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkDirectorySorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParallelWalkInOrder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParallelWalkInAnyOrder)->Unit(benchmark::kMillisecond)->UseRealTime();

const char *const usage =
    R"(Walks a generated tree of 299,730 entries (30 folders of 30 folders of 332 files) with the
sequential walk and with the parallel walks.

  walker_bench [BENCHMARK FLAGS]   on a tree made under /tmp and removed at the end, or on the
                                   tree SORREL_BENCH_WALKER_TREE names
  walker_bench --make-tree=DIR     only makes the tree
  walker_bench --help              this text
)";

} // namespace

int main(int argc, char **argv)
{
    SorrelPlatform::growHeapsInLargeSteps(); // as the application does
    return SorrelBench::runTreeBenchmarks(argc, argv, usage, "SORREL_BENCH_WALKER_TREE", "walker",
                                          makeTree, tree);
}
