// Searches a generated set of 2,020 photos for exact copies and look-alikes with
// DefaultPhotoSimilarityEngine and reports the rate in photos per second.
// The set: 1,700 different synthetic scenes (640 x 480 JPEG); 150 of them planted with two
// look-alikes each (re-saved at quality 60, resized to half, cropped by 3%, made 8% brighter or
// stored sideways with an orientation tag) and 20 with an exact copy. planted.txt beside the
// photos lists each planted set, one per line (names, tab-separated).
//   photos_bench --make-set=DIR   only makes the set
//   photos_bench --search=DIR     searches once, prints the groups (names, tab-separated, one
//                                 group per line) and, on standard error, the rate and whether
//                                 every planted set was found whole
// Without options it makes the set under /tmp (or uses SORREL_BENCH_PHOTOS_SET) and times the
// search with Google Benchmark.
#include "bench/support/Usage.h"
#include "photos/DefaultPhotoSimilarityEngine.h"
#include "platform/AllocatorTuning.h"
#include "platform/FileMove.h"

// The synthetic scenes and their variants are the ones the photo tests draw.
#include "photos/tests/support/SyntheticPhotos.cpp"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace SorrelTestSupport;

constexpr int sceneCount = 1700;
constexpr int plantedLookAlikes = 150;
constexpr int plantedCopies = 20;

std::string nameOf(const char *kind, int scene)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s-%04d.jpg", kind, scene);
    return name;
}

bool makeSet(const std::filesystem::path &root)
{
    std::filesystem::create_directories(root);
    std::ofstream planted(root.parent_path() / "planted.txt");
    for (int scene = 0; scene < sceneCount; ++scene) {
        const QImage image = drawScene(static_cast<unsigned>(scene) + 1000);
        const auto folder = root / ("roll-" + std::to_string(scene / 100));
        const std::string original = nameOf("scene", scene);
        writeBytes(folder / original, jpegBytes(image, 85));
        if (scene < plantedLookAlikes) {
            const std::string first = nameOf("lookalike-a", scene);
            const std::string second = nameOf("lookalike-b", scene);
            switch (scene % 5) {
            case 0:
                writeBytes(folder / first, jpegBytes(image, 60));
                writeBytes(folder / second, jpegBytes(resized(image, 0.5), 85));
                break;
            case 1:
                writeBytes(folder / first, jpegBytes(cropped(image, 0.03), 85));
                writeBytes(folder / second, jpegBytes(brightened(image, 1.08), 85));
                break;
            case 2:
                writeBytes(folder / first, jpegStoredSideways(image, 85));
                writeBytes(folder / second, jpegBytes(shifted(image, 0.02), 85));
                break;
            case 3:
                writeBytes(folder / first, jpegBytes(brightened(image, 0.92), 75));
                writeBytes(folder / second, jpegBytes(resized(image, 1.5), 90));
                break;
            default:
                writeBytes(folder / first, jpegBytes(image, 95));
                writeBytes(folder / second, pngBytes(resized(image, 0.25)));
            }
            planted << original << '\t' << first << '\t' << second << '\n';
        } else if (scene < plantedLookAlikes + plantedCopies) {
            const std::string copy = nameOf("copy", scene);
            std::filesystem::copy_file(folder / original, folder / copy);
            planted << original << '\t' << copy << '\n';
        }
    }
    return static_cast<bool>(planted);
}

std::vector<std::set<std::string>> search(const std::filesystem::path &root, std::int64_t &listed)
{
    const SorrelPhotos::DefaultPhotoSimilarityEngine engine;
    const auto groups =
        engine.findSimilarPhotos({root}, [&](const SorrelCore::OperationProgress &progress) {
            if (!progress.totalUnits)
                listed = progress.unitsCompleted;
        });
    std::vector<std::set<std::string>> names;
    for (const auto &group : groups) {
        auto &members = names.emplace_back();
        for (const auto &item : group.items())
            members.insert(item.displayName);
    }
    return names;
}

int searchOnce(const std::filesystem::path &root)
{
    std::int64_t listed = 0;
    const auto start = std::chrono::steady_clock::now();
    auto groups = search(root, listed);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::vector<std::string> lines;
    for (const auto &group : groups) {
        std::string line;
        for (const auto &name : group) {
            if (!line.empty())
                line += '\t';
            line += name;
        }
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    for (const auto &line : lines)
        std::cout << line << '\n';

    // Every planted set must lie whole inside one group that holds nothing else.
    std::ifstream planted(root.parent_path() / "planted.txt");
    std::string line;
    int plantedSets = 0, foundWhole = 0;
    while (std::getline(planted, line)) {
        std::set<std::string> members;
        std::istringstream fields(line);
        for (std::string name; std::getline(fields, name, '\t');)
            members.insert(name);
        ++plantedSets;
        foundWhole += std::count(groups.begin(), groups.end(), members) > 0;
    }
    std::cerr << listed << " photos in " << seconds << " s: " << static_cast<int>(listed / seconds)
              << " photos per second; " << groups.size()
              << " groups; planted sets found whole: " << foundWhole << " of " << plantedSets
              << "\n";
    return foundWhole == plantedSets ? 0 : 2;
}

std::filesystem::path setRoot;

void BM_FindSimilarPhotos(benchmark::State &state)
{
    std::int64_t listed = 0;
    std::size_t groups = 0;
    for (auto _ : state)
        groups = search(setRoot, listed).size();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * listed);
    state.counters["photos"] = static_cast<double>(listed);
    state.counters["groups"] = static_cast<double>(groups);
}

BENCHMARK(BM_FindSimilarPhotos)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

namespace {

const char *const usage =
    R"(Searches a generated set of 2,020 photos for exact copies and look-alikes with the photo
similarity engine and reports the rate in photos per second.

  photos_bench [BENCHMARK FLAGS]   times the search on a set made under /tmp (or on the set
                                   SORREL_BENCH_PHOTOS_SET names)
  photos_bench --make-set=DIR      only makes the set
  photos_bench --search=DIR        searches once, prints the groups and, on standard error,
                                   the rate and whether every planted set was found whole
  photos_bench --help              this text
)";

} // namespace

int main(int argc, char **argv)
{
    SorrelPlatform::growHeapsInLargeSteps(); // as the application does
    if (SorrelBench::answerHelp(argc, argv, usage, true))
        return 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    const auto option = [&](const char *name) -> const char * {
        const std::size_t length = std::strlen(name);
        return argc == 2 && std::strncmp(argv[1], name, length) == 0 ? argv[1] + length : nullptr;
    };
    if (const char *root = option("--make-set="))
        return makeSet(root) ? 0 : 1;
    if (const char *root = option("--search="))
        return searchOnce(root);

    benchmark::Initialize(&argc, argv);
    std::filesystem::path owned;
    if (const char *given = std::getenv("SORREL_BENCH_PHOTOS_SET")) {
        setRoot = given;
    } else {
        char pattern[] = "/tmp/sorrel-photos-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return 1;
        owned = pattern;
        setRoot = owned / "photos";
        if (!makeSet(setRoot))
            return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!owned.empty())
        SorrelPlatform::removeTree(owned);
    return 0;
}
