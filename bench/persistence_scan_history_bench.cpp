// Saves a scan run of 100,000 items through the scan history store and reads it back, against
// a real database file in a temporary folder. Target: each direction in under one second.
//
// Figures (Release build, SQLite 3.40.1, 8-core AMD EPYC virtual machine shared with other
// builds at a load average of 5 to 10, /tmp on ext4), wall time per run of 100,000 items,
// median of 5 repetitions of 5 iterations:
//   save (one transaction into a fresh database file, commit included)   897 ms (CPU 769 ms)
//   read (recentRuns(1): the run, its categories and every item)          269 ms
// With one statement per item, statement journals in temporary files, copied texts and times
// formatted through printf, the save took about 2,900 ms: fifty items to a statement brought
// it to about 1,600 ms, journals in memory to 1,200 ms, the rest to the figure above.
//
// Run: persistence_scan_history_bench --benchmark_repetitions=5
#include "bench/support/Usage.h"
#include "core/ScanRun.h"
#include "persistence/Database.h"
#include "persistence/SQLiteScanHistoryStore.h"
#include "platform/AllocatorTuning.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace SorrelCore;
using SorrelPersistence::Database;
using SorrelPersistence::SQLiteScanHistoryStore;

constexpr int itemCount = 100000;

// A temporary folder for one database file, removed at the end.
class ScratchFolder final
{
public:
    ScratchFolder()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "sorrel-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        m_path = pattern;
    }
    ~ScratchFolder() { std::filesystem::remove_all(m_path); }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A run shaped like a Smart Scan: six categories, cache-like paths, half the optional fields set.
ScanRun makeRun()
{
    const Timestamp start = now();
    ScanRun run{.id = Uuid::generate(),
                .startedAt = start,
                .finishedAt = start + std::chrono::seconds(40),
                .status = ScanRunStatus::completed,
                .categoryIDs = {"system-junk", "trash", "downloads", "large-old-files",
                                "developer-junk", "privacy-traces"},
                .items = {}};
    run.items.reserve(itemCount);
    for (int n = 0; n < itemCount; ++n) {
        const std::string name = "entry-" + std::to_string(n) + ".cache";
        run.items.push_back(ScanItem{
            .id = Uuid::generate(),
            .path =
                "/home/user/Library/Caches/com.example.app" + std::to_string(n % 50) + "/" + name,
            .displayName = name,
            .sizeBytes = 4096 + n,
            .categoryID = run.categoryIDs[static_cast<std::size_t>(n) % 6],
            .riskLevel = n % 3 ? CleanupRiskLevel::safe : CleanupRiskLevel::review,
            .reason = "Application cache — 4 KB",
            .discoveredAt = start + std::chrono::milliseconds(n),
            .relatedBundleID = n % 2 ? std::optional<std::string>("com.example.app") : std::nullopt,
            .lastModifiedAt = start - std::chrono::hours(24 * (n % 400)),
            .lastOpenedAt = n % 2 ? std::optional<Timestamp>(start) : std::nullopt,
        });
    }
    return run;
}

const ScanRun &sharedRun()
{
    static const ScanRun run = makeRun();
    return run;
}

void BM_SaveRunOf100000Items(benchmark::State &state)
{
    const ScanRun &run = sharedRun();
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<ScratchFolder>();
        auto store = std::make_unique<SQLiteScanHistoryStore>(
            std::make_shared<Database>(folder->path() / "Sorrel.sqlite3"));
        state.ResumeTiming();

        store->save(run);

        state.PauseTiming();
        store.reset();
        folder.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
}

void BM_ReadRunOf100000Items(benchmark::State &state)
{
    ScratchFolder folder;
    auto database = std::make_shared<Database>(folder.path() / "Sorrel.sqlite3");
    SQLiteScanHistoryStore store(database);
    store.save(sharedRun());
    for (auto _ : state) {
        auto runs = store.recentRuns(1);
        if (runs.size() != 1 || runs[0].items.size() != itemCount)
            state.SkipWithError("the run did not read back whole");
        benchmark::DoNotOptimize(runs);
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
}

} // namespace

BENCHMARK(BM_SaveRunOf100000Items)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ReadRunOf100000Items)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

namespace {

const char *const usage =
    R"(Saves a scan run of 100,000 items through the scan history store and reads it back, against a
real database file in a temporary folder. Target: each direction in under one second.

  persistence_scan_history_bench [BENCHMARK FLAGS]   (for example --benchmark_repetitions=5)
  persistence_scan_history_bench --help              this text
)";

} // namespace

int main(int argc, char **argv)
{
    SorrelPlatform::growHeapsInLargeSteps(); // as the application does
    return SorrelBench::runBenchmarks(argc, argv, usage);
}
