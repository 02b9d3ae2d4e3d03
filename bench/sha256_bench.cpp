// Hashes a generated 1 GiB file with sha256OfFile, and 64 MiB in memory with sha256Hex. The
// file is made under /tmp and removed at the end, unless SORREL_BENCH_SHA256_FILE names an
// existing file (sha256_peers.sh does that, to measure sha256sum and openssl on the same file
// in the same run). `sha256_bench --make-file=PATH` only makes the file.
#include "bench/support/Usage.h"
#include "platform/AllocatorTuning.h"
#include "platform/FileMove.h"
#include "platform/Sha256.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace SorrelPlatform;

// Measures SHA-256 throughput over a file and over a buffer in memory. main either writes the file
// and exits, or builds a DataFile, stores its address in dataFile and runs the registered
// benchmarks, which reach the file through that pointer. The DataFile lives in main, so it
// outlasts the runs and cleans up when main returns. The generated file and the buffer both come
// from fillRandom with fixed seeds, so their bytes are the same on every run.
constexpr std::size_t fileSize = std::size_t{1} << 30;

// Pseudo-random bytes, so that no file system can store the file compressed or sparse.
void fillRandom(std::vector<std::uint64_t> &words, std::uint64_t &state)
{
    for (std::uint64_t &word : words) {
        // A xorshift step: the state carries over to the next call, so successive blocks continue
        // one sequence instead of repeating. A state of zero would stay zero, so seeds must be
        // non-zero.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        word = state;
    }
}

bool makeFile(const std::filesystem::path &path)
{
    // O_EXCL makes an existing path an error, so a file already there is never overwritten.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Blocks of 1 MiB, or 131,072 words, take 1,024 writes to reach fileSize, which must stay a
    // multiple of the block or the file would overshoot it.
    std::vector<std::uint64_t> block(1024 * 1024 / sizeof(std::uint64_t));
    std::uint64_t state = 0x9e3779b97f4a7c15;
    const std::size_t blockBytes = block.size() * sizeof(std::uint64_t);
    for (std::size_t written = 0; written < fileSize; written += blockBytes) {
        fillRandom(block, state);
        if (write(fd, block.data(), blockBytes) != static_cast<ssize_t>(blockBytes)) {
            close(fd);
            return false;
        }
    }
    // Some file systems report a failed write only on close, so its result counts too.
    return close(fd) == 0;
}

class DataFile final
{
public:
    DataFile()
    {
        if (const char *given = std::getenv("SORREL_BENCH_SHA256_FILE")) {
            m_path = given;
            return;
        }
        // mkdtemp fills in the X's in place, so this must be a writable array, not a pointer to a
        // literal.
        char pattern[] = "/tmp/sorrel-sha256-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        m_path = std::filesystem::path(pattern) / "data";
        m_owned = true;
        if (!makeFile(m_path))
            std::abort();
    }
    ~DataFile()
    {
        // For a file named by the environment, the parent is somebody else's folder and must not
        // be removed.
        if (m_owned)
            removeTree(m_path.parent_path());
    }
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
    bool m_owned = false;
};

DataFile *dataFile = nullptr;

void BM_Sha256OfFile(benchmark::State &state)
{
    // Taken from the file itself, since one named by the environment need not be fileSize long.
    const std::int64_t size =
        static_cast<std::int64_t>(std::filesystem::file_size(dataFile->path()));
    for (auto _ : state) {
        std::optional<std::string> digest = sha256OfFile(dataFile->path());
        if (!digest)
            state.SkipWithError("the file could not be hashed");
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_Sha256InMemory(benchmark::State &state)
{
    std::vector<std::uint64_t> words(64 * 1024 * 1024 / sizeof(std::uint64_t));
    std::uint64_t seed = 42;
    fillRandom(words, seed);
    const std::string_view bytes(reinterpret_cast<const char *>(words.data()),
                                 words.size() * sizeof(std::uint64_t));
    for (auto _ : state)
        benchmark::DoNotOptimize(sha256Hex(bytes));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// Wall time includes waiting for the disk, which CPU time would leave out.
BENCHMARK(BM_Sha256OfFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256InMemory)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

const char *const usage = R"(Hashes a generated 1 GiB file and 64 MiB in memory with SHA-256.

  sha256_bench [BENCHMARK FLAGS]   on a file made under /tmp (or SORREL_BENCH_SHA256_FILE)
  sha256_bench --make-file=PATH    only makes the file
  sha256_bench --help              this text
)";

} // namespace

int main(int argc, char **argv)
{
    SorrelPlatform::growHeapsInLargeSteps(); // as the application does
    if (SorrelBench::answerHelp(argc, argv, usage, true))
        return 0;
    constexpr const char *makeOption = "--make-file=";
    if (argc == 2 && std::strncmp(argv[1], makeOption, std::strlen(makeOption)) == 0) {
        const std::filesystem::path path = argv[1] + std::strlen(makeOption);
        if (!makeFile(path)) {
            std::cerr << "cannot make the file at " << path << "\n";
            return 1;
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    DataFile generated;
    dataFile = &generated;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
