// Deep trees, which must cost time linear in their entries: walking and removing a chain of
// 20,000 nested folders, and unpacking a zip whose entries lie up to 1,000 folders deep.
// Everything is made under /tmp and removed at the end.
#include "bench/support/Usage.h"
#include "platform/AllocatorTuning.h"
#include "platform/DirectoryWalker.h"
#include "platform/FileMove.h"
#include "platform/UniqueFd.h"
#include "platform/Zip.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace SorrelPlatform;

// At two bytes a level, the path to the deepest folder is about 40,000 bytes, far beyond the 4,096
// that Linux accepts in one call, so the chain has to be built relative to open folders.
constexpr int chainDepth = 20'000;
// The longest entry name is 2 * 1,000 + 1 = 2,001 bytes, which still fits in a single path.
constexpr int zipDepth = 1'000;

// A chain of folders "d", each holding a small file and the next folder.
bool makeChain(const std::filesystem::path &root, int depth)
{
    // mkdir also fails when root already exists, so a caller that builds the chain repeatedly must
    // have removed the last one first.
    if (mkdir(root.c_str(), 0755) != 0)
        return false;
    UniqueFd folder(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; folder && level < depth; ++level) {
        UniqueFd file(openat(folder.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (!file || mkdirat(folder.get(), "d", 0755) != 0)
            return false;
        // openat runs before reset replaces the held descriptor, so the parent is still open while
        // its child is looked up.
        folder.reset(openat(folder.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    // A failed open ends the loop early instead of returning, so this covers root and every level,
    // the last included.
    return folder.valid();
}

// A zip of a folder chain `depth` deep with one small file per level, entries in walk order.
bool makeDeepZip(const std::filesystem::path &zipPath, int depth)
{
    int error = 0;
    zip_t *archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        return false;
    std::string name;
    for (int level = 0; level < depth; ++level) {
        // The name grows by one folder a level: at level 2 it is "d/d/d/" and the file beside it
        // is "d/d/d/f".
        name += "d/";
        zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_RAW);
        // The final 0 tells libzip not to free the buffer. The data must stay valid until
        // zip_close reads it, which a string literal does.
        zip_source_t *source = zip_source_buffer(archive, "x", 1, 0);
        const std::string file = name + "f";
        if (zip_file_add(archive, file.c_str(), source, ZIP_FL_ENC_RAW) < 0)
            return false;
    }
    // libzip writes the archive on closing, so a full disk or an unwritable path shows up here.
    return zip_close(archive) == 0;
}

class Scratch final
{
public:
    Scratch()
    {
        std::string pattern = "/tmp/sorrel-deep-bench-XXXXXX";
        // mkdtemp fills in the X's in place, so pattern now holds the real name. On failure m_path
        // stays empty and the destructor removes nothing.
        if (mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~Scratch()
    {
        if (!m_path.empty())
            removeTree(m_path);
    }
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

void walkChain(benchmark::State &state)
{
    Scratch scratch;
    // Walking leaves the chain unchanged, so one chain built before the timed loop serves every
    // iteration.
    if (!makeChain(scratch.path() / "chain", chainDepth)) {
        state.SkipWithError("cannot make the chain");
        return;
    }
    for (auto _ : state) {
        std::int64_t entries = 0;
        walkDirectory(scratch.path() / "chain", {}, [&](const WalkEntry &) {
            ++entries;
            return WalkAction::proceed;
        });
        benchmark::DoNotOptimize(entries);
    }
    // Each level has a file and a folder, so one iteration counts as 2 * 20,000 = 40,000 items.
    state.SetItemsProcessed(state.iterations() * 2 * chainDepth);
}

void removeChain(benchmark::State &state)
{
    Scratch scratch;
    for (auto _ : state) {
        // Removal uses up the chain, so each iteration needs a new one, built with the clock
        // stopped.
        state.PauseTiming();
        const bool made = makeChain(scratch.path() / "chain", chainDepth);
        state.ResumeTiming();
        if (!made) {
            state.SkipWithError("cannot make the chain");
            return;
        }
        benchmark::DoNotOptimize(removeTree(scratch.path() / "chain"));
    }
    state.SetItemsProcessed(state.iterations() * 2 * chainDepth);
}

void unpackDeepZip(benchmark::State &state)
{
    Scratch scratch;
    if (!makeDeepZip(scratch.path() / "deep.zip", zipDepth)) {
        state.SkipWithError("cannot make the zip");
        return;
    }
    const std::filesystem::path target = scratch.path() / "out";
    std::filesystem::create_directory(target);
    for (auto _ : state) {
        const ProcessResult result = extractZipArchive(scratch.path() / "deep.zip", target);
        if (result.status != 0) {
            state.SkipWithError(result.output.c_str());
            return;
        }
        state.PauseTiming();
        // Everything unpacked lies under the top "d". Removing just that keeps the target folder
        // for the next iteration, which then unpacks into an empty place again.
        removeTree(target / "d");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2 * zipDepth);
}

BENCHMARK(walkChain)->Unit(benchmark::kMillisecond);
BENCHMARK(removeChain)->Unit(benchmark::kMillisecond);
BENCHMARK(unpackDeepZip)->Unit(benchmark::kMillisecond);

const char *const usage =
    R"(Deep trees, which must cost time linear in their entries: walking and removing a chain of
20,000 nested folders, and unpacking a zip whose entries lie up to 1,000 folders deep. Made
under /tmp and removed at the end.

  deep_tree_bench [BENCHMARK FLAGS]
  deep_tree_bench --help            this text
)";

} // namespace

int main(int argc, char **argv)
{
    SorrelPlatform::growHeapsInLargeSteps(); // as the application does
    return SorrelBench::runBenchmarks(argc, argv, usage);
}
