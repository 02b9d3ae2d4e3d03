// How long a search takes to end once it is asked to stop: the time from the stop request to
// the moment the search has returned with its cancellation error, every thread it started
// joined. The target is 100 ms.
//   BM_StopDuringWholeFileReads   duplicates: two equal 2 GiB files (sparse), stopped while
//                                 their whole-file digests are being read
//   BM_StopDuringComparisons      photos: 4,000 photos with made-up feature prints, so that the
//                                 pairwise comparison is the long part, stopped as it begins
// The files are made under /tmp and removed at the end.
#include "bench/support/Usage.h"
#include "core/Errors.h"
#include "duplicates/DefaultDuplicateEngine.h"
#include "photos/DefaultPhotoSimilarityEngine.h"
#include "platform/AllocatorTuning.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

const std::filesystem::path &benchRoot()
{
    static const std::filesystem::path root =
        std::filesystem::temp_directory_path() /
        ("sorrel-cancellation-bench-" + std::to_string(getpid()));
    return root;
}

std::uint64_t mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

std::filesystem::path largeCopies()
{
    const auto folder = benchRoot() / "copies";
    if (!std::filesystem::exists(folder)) {
        std::filesystem::create_directories(folder);
        for (const char *name : {"a.img", "b.img"}) {
            std::ofstream(folder / name).close();
            std::filesystem::resize_file(folder / name, 2ull << 30);
        }
    }
    return folder;
}

constexpr int photoCount = 4000;

std::filesystem::path photosOfDistinctSizes()
{
    const auto folder = benchRoot() / "photos";
    if (!std::filesystem::exists(folder)) {
        std::filesystem::create_directories(folder);
        for (int i = 0; i < photoCount; ++i)
            std::ofstream(folder / ("p" + std::to_string(i) + ".jpg"))
                << std::string(static_cast<std::size_t>(i) + 1, 'x');
    }
    return folder;
}

// A print far from every other: each photo's own hash, and colours from it.
SorrelPhotos::FeaturePrint madeUpPrint(const std::filesystem::path &file)
{
    const std::uint64_t seed = mix(std::stoull(file.stem().string().substr(1)));
    SorrelPhotos::FeaturePrint print{.hash = seed};
    for (std::size_t k = 0; k < print.colour.size(); ++k)
        print.colour[k] = static_cast<float>(mix(seed + k) % 1000) / 1000.0f;
    return print;
}

void BM_StopDuringWholeFileReads(benchmark::State &state)
{
    const auto folder = largeCopies();
    const SorrelDuplicates::DefaultDuplicateEngine engine;
    for (auto _ : state) {
        std::stop_source source;
        std::atomic<bool> partialDone = false;
        Clock::time_point returned;
        std::jthread search([&] {
            try {
                engine.findDuplicates(
                    {folder},
                    [&](const SorrelCore::OperationProgress &p) {
                        // The partial stage ends with its last file; the whole-file reads
                        // of the copies begin next.
                        if (p.totalUnits && p.unitsCompleted == *p.totalUnits) {
                            partialDone = true;
                            partialDone.notify_all();
                        }
                    },
                    source.get_token());
            } catch (const SorrelCore::CancellationError &) {
            }
            returned = Clock::now();
        });
        partialDone.wait(false);
        // Let the reads get well under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto asked = Clock::now();
        source.request_stop();
        search.join();
        state.SetIterationTime(std::chrono::duration<double>(returned - asked).count());
    }
}
BENCHMARK(BM_StopDuringWholeFileReads)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_StopDuringComparisons(benchmark::State &state)
{
    const auto folder = photosOfDistinctSizes();
    SorrelPhotos::PhotoAnalysis analysis;
    analysis.featurePrintStep = madeUpPrint;
    const SorrelPhotos::DefaultPhotoSimilarityEngine engine({}, 0.3f, analysis);
    for (auto _ : state) {
        std::stop_source source;
        Clock::time_point asked;
        try {
            engine.findSimilarPhotos(
                {folder},
                [&](const SorrelCore::OperationProgress &p) {
                    // Comparisons are the reports without a label.
                    if (!p.currentItemLabel && p.totalUnits && !source.stop_requested()) {
                        asked = Clock::now();
                        source.request_stop();
                    }
                },
                source.get_token());
        } catch (const SorrelCore::CancellationError &) {
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - asked).count());
    }
}
BENCHMARK(BM_StopDuringComparisons)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

const char *const usage =
    R"(How long a search takes to end once it is asked to stop (target 100 ms): duplicates stopped
during whole-file reads, photos stopped as their comparison begins. Files go under /tmp and are
removed at the end.

  cancellation_bench [BENCHMARK FLAGS]
  cancellation_bench --help            this text
)";

} // namespace

int main(int argc, char **argv)
{
    SorrelPlatform::growHeapsInLargeSteps(); // as the application does
    const int status = SorrelBench::runBenchmarks(argc, argv, usage);
    std::filesystem::remove_all(benchRoot());
    return status;
}
