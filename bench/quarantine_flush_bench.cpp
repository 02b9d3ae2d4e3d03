// What flushing to the disk costs a quarantine and its restore; see `usage`.
#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"
#include "bench/support/ForcedCopy.h"
#include "bench/support/Usage.h"
#include "core/Uuid.h"
#include "persistence/Database.h"
#include "persistence/SQLiteQuarantineStore.h"
#include "platform/AllocatorTuning.h"
#include "platform/FileMove.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using SorrelApp::FileSystemQuarantineEngine;

namespace {

// The values are passed as benchmark arguments and appear as 0 to 4 in the usage text, so a
// reordering must be made in both places.
enum Shape { fileRenamed, fileCopied, smallFolderCopied, folderCopied, largeFolderCopied };

// A fresh folder under /tmp (on the disk), removed at the end.
class Scratch final
{
public:
    // Exits the whole program on failure, so a constructed Scratch always has a real folder to
    // hand out and remove.
    Scratch()
    {
        std::string pattern = "/tmp/sorrel-quarantine-flush-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("/tmp");
            std::exit(1);
        }
        m_path = pattern;
    }
    ~Scratch() { SorrelPlatform::removeTree(m_path); }
    const fs::path &path() const { return m_path; }

private:
    fs::path m_path;
};

void makeItem(const fs::path &item, Shape shape)
{
    const auto write = [](const fs::path &path, std::size_t size) {
        // The temporary stream is destroyed at the end of the statement, so the file is written
        // out and closed before the next one starts.
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    };
    if (shape == fileRenamed || shape == fileCopied) {
        write(item, 64 * 1024);
        return;
    }
    const int files = shape == smallFolderCopied ? 10 : shape == folderCopied ? 200 : 2000;
    fs::create_directories(item / "sub");
    // Even indexes go in the item folder itself and odd ones in "sub": of 10 files, file-0 lands
    // at the top and file-1 in "sub", five in each.
    for (int index = 0; index < files; ++index)
        write(item / (index % 2 ? "sub" : ".") / ("file-" + std::to_string(index)), 4096);
}

void QuarantineAndRestore(benchmark::State &state)
{
    const auto shape = static_cast<Shape>(state.range(0));
    const bool flushed = state.range(1) != 0;
    // Declared before the store and the engine so that it is destroyed after them, and the folder
    // is not removed while they still use it.
    const Scratch scratch;
    // Set before the store and the engine are built, so a data folder looked up through this
    // variable falls inside the scratch folder and not in the user's home.
    setenv("XDG_DATA_HOME", (scratch.path() / "data").c_str(), 1);
    auto store = std::make_shared<SorrelPersistence::SQLiteQuarantineStore>(
        std::make_shared<SorrelPersistence::Database>(scratch.path() / "records.sqlite3"));
    FileSystemQuarantineEngine::MoveStep move{};
    // The item and the quarantine folder share one scratch folder, where a plain rename would do,
    // so the copied shapes have to force the copy.
    if (shape != fileRenamed)
        move = SorrelBench::forcedCopyMove();
    SorrelPlatform::FlushStep flush{};
    // An empty error code means success, so the engine carries on as though the flush had been
    // made, and the difference between the two runs is the cost of flushing.
    if (!flushed)
        flush = [](int, SorrelPlatform::FlushKind) { return std::error_code{}; };
    const FileSystemQuarantineEngine engine(store, nullptr, scratch.path() / "Quarantine", 30, move,
                                            {}, {}, {}, flush);
    const fs::path item = scratch.path() / "Downloads" / "item";
    fs::create_directories(item.parent_path());
    // The item is made once, outside the timed loop, and each iteration hands it on to the next by
    // restoring it.
    makeItem(item, shape);
    for (auto _ : state) {
        const auto result =
            engine.quarantine({SorrelCore::ScanItem{.id = SorrelCore::Uuid::generate(),
                                                    .path = item,
                                                    .displayName = "item",
                                                    .sizeBytes = 1,
                                                    .categoryID = "bench"}});
        if (result.quarantined.size() != 1) {
            // The failed list may be empty too, so its first reason is read only after that check.
            state.SkipWithError(result.failed.empty() ? "not quarantined"
                                                      : result.failed[0].reason.c_str());
            break;
        }
        // Restoring is part of the measured time, and it also puts the item back at its path,
        // where the next iteration expects it.
        engine.restore(result.quarantined[0]);
    }
    // An item here is one quarantine and restore of the whole shape, however many files it holds,
    // so rates compare between flushed and unflushed runs of one shape.
    state.SetItemsProcessed(state.iterations());
}

// Five shapes times two flush settings give ten runs. Real time is used because waiting for the
// disk hardly shows in CPU time.
BENCHMARK(QuarantineAndRestore)
    ->ArgsProduct({{fileRenamed, fileCopied, smallFolderCopied, folderCopied, largeFolderCopied},
                   {1, 0}})
    ->ArgNames({"shape", "flushed"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

const char *const usage =
    R"(What flushing to the disk costs the quarantine: one item quarantined and restored again, with
every flush the engine makes (its journal notes, the item's description, the moved or copied item
and the folders whose entries changed) and with the flush step doing nothing, on the disk under
/tmp. Shapes (the first argument): 0 a 64 KiB file renamed (one file system), 1 the same file
copied as between two file systems, 2 a folder of 10 files copied, 3 a folder of 200 files copied
(both flushed entry by entry), 4 a folder of 2,000 files copied (flushed with one flush of the file
system, which also waits for what other programs have written). The second argument is 1 with the
flushes, 0 without. The database's own flushes are made in both.

  quarantine_flush_bench           every shape, with and without flushes
  quarantine_flush_bench --help    this text
)";

int main(int argc, char **argv)
{
    SorrelPlatform::growHeapsInLargeSteps(); // as the application does
    return SorrelBench::runBenchmarks(argc, argv, usage);
}
