// Searches a generated tree of 100,000 files for duplicates with DefaultDuplicateEngine.
// The tree (about 1.5 GB): sizes from 64 bytes to 512 KiB, every tenth file a copy of an
// earlier one, every fiftieth an equal-size look-alike of an earlier file that differs only
// after its first 4 KiB. Wide shape: 100 files to a folder, 10 folders to a top folder; deep
// shape (SORREL_BENCH_SHAPE=deep): 3 top folders, 9 files to a folder, many levels down (see
// bench/support/GeneratedTree.h). It is made under /tmp and removed at the end, unless
// SORREL_BENCH_DUPLICATES_TREE names an existing tree (duplicates_peers.sh does that, to run
// the peer tools on the same tree in the same run).
//   duplicates_bench --make-tree=DIR   only makes the tree
//   duplicates_bench --groups=DIR      searches once and prints the groups, one per line
//                                      (paths sorted, tab-separated; lines sorted), and on
//                                      standard error the files listed and the peak memory
#include "bench/support/GeneratedTree.h"
#include "bench/support/Usage.h"
#include "duplicates/DefaultDuplicateEngine.h"
#include "platform/AllocatorTuning.h"
#include "platform/FileMove.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t fileCount = 100'000;

std::uint64_t mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

std::size_t sizeOf(std::uint32_t index)
{
    const std::uint64_t h = mix(index * 2 + 1);
    const std::uint64_t band = h % 1000;
    const std::uint64_t spread = mix(h);
    if (band < 700)
        return 64 + spread % 4033;
    if (band < 970)
        return 4097 + spread % 28'672;
    return 32'768 + spread % (480 * 1024);
}

void fillContent(std::uint32_t index, std::vector<char> &bytes)
{
    bytes.resize(sizeOf(index));
    std::uint64_t state = mix(index * 2 + 7);
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        state = mix(state);
        std::memcpy(bytes.data() + i, &state, 8);
    }
    state = mix(state);
    for (; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(state >> (8 * (i % 8)));
}

// The original that file `index` copies or imitates: an earlier file whose index ends in 0.
std::uint32_t sourceOf(std::uint32_t index)
{
    const std::uint32_t back = static_cast<std::uint32_t>(mix(index) % std::max(1u, index / 10));
    return (index / 10) * 10 - 10 * back;
}

std::filesystem::path pathOf(const std::filesystem::path &root, std::uint32_t index)
{
    if (SorrelBench::shapeFromEnvironment() == SorrelBench::TreeShape::deep) {
        static const std::vector<std::string> deepPaths = SorrelBench::deepShapePaths(fileCount, 3);
        return root / deepPaths[index];
    }
    char relative[64];
    std::snprintf(relative, sizeof relative, "d%u/s%u/f%u.bin", index / 1000, index / 100 % 10,
                  index);
    return root / relative;
}

bool makeTree(const std::filesystem::path &root)
{
    std::vector<char> bytes;
    std::filesystem::path folder;
    for (std::uint32_t index = 0; index < fileCount; ++index) {
        const auto path = pathOf(root, index);
        if (path.parent_path() != folder) {
            folder = path.parent_path();
            std::filesystem::create_directories(folder);
        }
        if (index % 10 == 9 && index >= 10) {
            fillContent(sourceOf(index), bytes); // a copy
        } else if (index % 50 == 7 && index >= 10) {
            // Same size; the same first 4 KiB when it is longer than that, then one byte off.
            fillContent(sourceOf(index), bytes);
            if (bytes.size() > 4096)
                bytes[4096 + mix(index) % (bytes.size() - 4096)] ^= 0x5a;
            else
                bytes[mix(index) % bytes.size()] ^= 0x5a;
        } else {
            fillContent(index, bytes);
        }
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            if (fd >= 0)
                close(fd);
            return false;
        }
        close(fd);
    }
    return true;
}

SorrelBench::GeneratedTree *tree = nullptr;

void BM_FindDuplicates(benchmark::State &state)
{
    const SorrelDuplicates::DefaultDuplicateEngine engine;
    std::size_t groups = 0;
    std::int64_t listed = 0;
    for (auto _ : state) {
        const auto found = engine.findDuplicates(
            {tree->root()}, [&](const SorrelCore::OperationProgress &progress) {
                if (!progress.totalUnits)
                    listed = progress.unitsCompleted;
            });
        groups = found.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * listed);
    state.counters["files"] = static_cast<double>(listed);
    state.counters["groups"] = static_cast<double>(groups);
}

BENCHMARK(BM_FindDuplicates)->Unit(benchmark::kMillisecond)->MinTime(2.0);

long residentKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    }
    return 0;
}

int printGroups(const std::filesystem::path &root)
{
    const long before = residentKiB("VmRSS:");
    std::int64_t listed = 0;
    const SorrelDuplicates::DefaultDuplicateEngine engine;
    const auto groups =
        engine.findDuplicates({root}, [&](const SorrelCore::OperationProgress &progress) {
            if (!progress.totalUnits)
                listed = progress.unitsCompleted;
        });
    const long peak = residentKiB("VmHWM:");

    std::vector<std::string> lines;
    for (const auto &group : groups) {
        std::vector<std::string> paths;
        for (const auto &item : group.items())
            paths.push_back(item.path.string());
        std::sort(paths.begin(), paths.end());
        std::string line;
        for (const auto &path : paths) {
            if (!line.empty())
                line += '\t';
            line += path;
        }
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    for (const auto &line : lines)
        std::cout << line << '\n';
    std::cerr << "files listed: " << listed << ", groups: " << groups.size()
              << ", peak resident memory " << peak << " KiB (" << before
              << " KiB before the search): "
              << (peak - before) * 1024 / std::max<std::int64_t>(1, listed)
              << " bytes per listed file\n";
    return 0;
}

} // namespace

namespace {

const char *const usage =
    R"(Searches a generated tree of 100,000 files (about 1.5 GB) for duplicates with the duplicate
engine. SORREL_BENCH_SHAPE=deep makes it in the deep shape (9 files to a folder, many levels).

  duplicates_bench [BENCHMARK FLAGS]   times the search on a tree made under /tmp (or on the
                                       tree SORREL_BENCH_DUPLICATES_TREE names)
  duplicates_bench --make-tree=DIR     only makes the tree
  duplicates_bench --groups=DIR        searches once and prints the groups, one per line
  duplicates_bench --help              this text
)";

} // namespace

int main(int argc, char **argv)
{
    SorrelPlatform::growHeapsInLargeSteps(); // as the application does
    if (SorrelBench::answerHelp(argc, argv, usage, true))
        return 0;
    const auto option = [&](const char *name) -> const char * {
        const std::size_t length = std::strlen(name);
        return argc == 2 && std::strncmp(argv[1], name, length) == 0 ? argv[1] + length : nullptr;
    };
    if (const char *root = option("--make-tree=")) {
        if (!makeTree(root)) {
            std::cerr << "cannot make the tree at " << root << "\n";
            return 1;
        }
        return 0;
    }
    if (const char *root = option("--groups="))
        return printGroups(root);

    benchmark::Initialize(&argc, argv);
    SorrelBench::GeneratedTree generated("SORREL_BENCH_DUPLICATES_TREE", "duplicates", makeTree);
    tree = &generated;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
