// Quarantining a chain of nested folders across file systems in bounded memory; see `usage`.
#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"
#include "bench/support/ForcedCopy.h"
#include "bench/support/Process.h"
#include "bench/support/Summary.h"
#include "bench/support/Usage.h"
#include "core/Uuid.h"
#include "persistence/Database.h"
#include "persistence/SQLiteQuarantineStore.h"
#include "platform/AllocatorTuning.h"
#include "platform/FileMove.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using SorrelPlatform::UniqueFd;

namespace {

constexpr long limitKiB = 100 * 1024;
constexpr int limitDepth = 8000;

// Builds the chain one folder at a time relative to an open descriptor, because at 8,000 levels a
// full path would be far longer than the system accepts in one call. Depth 2 gives `root`,
// `root/d` and `root/d/d`, with an "f" in the first two and the last left empty. `root` must not
// exist beforehand.
bool makeChain(const fs::path &root, int depth)
{
    if (mkdir(root.c_str(), 0755) != 0)
        return false;
    UniqueFd folder(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; folder && level < depth; ++level) {
        UniqueFd file(openat(folder.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (!file || write(file.get(), "x", 1) != 1 || mkdirat(folder.get(), "d", 0755) != 0)
            return false;
        // The next folder is opened through the old descriptor before `reset` replaces it. If the
        // open fails, the loop ends and the final validity check returns false.
        folder.reset(openat(folder.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return folder.valid();
}

// The levels of a chain: how many folders "d" deep it goes with a file "f" in each.
int chainDepth(const fs::path &root)
{
    // Walks down by descriptor for the same reason as `makeChain`, holding at most two folders
    // open. A level counts once both its "f" and its "d" are found, so the empty last folder adds
    // nothing and an intact chain gives back the depth it was made with. A root that can't be
    // opened gives 0.
    UniqueFd folder(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int depth = 0;
    while (folder) {
        struct stat status;
        if (fstatat(folder.get(), "f", &status, AT_SYMLINK_NOFOLLOW) != 0)
            break;
        UniqueFd next(openat(folder.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!next)
            break;
        folder = std::move(next);
        ++depth;
    }
    return depth;
}

// The child: quarantines SOURCE into ROOT with its record in DATABASE, then prints its own
// peak memory and the quarantined path.
int quarantineOnce(const fs::path &source, const fs::path &root, const fs::path &database,
                   bool forceCopy)
{
    auto store = std::make_shared<SorrelPersistence::SQLiteQuarantineStore>(
        std::make_shared<SorrelPersistence::Database>(database));
    SorrelApp::FileSystemQuarantineEngine::MoveStep move{};
    if (forceCopy)
        move = SorrelBench::forcedCopyMove();
    const SorrelApp::FileSystemQuarantineEngine engine(store, nullptr, root, 30, move);
    const auto result = engine.quarantine({SorrelCore::ScanItem{.id = SorrelCore::Uuid::generate(),
                                                                .path = source,
                                                                .displayName = "chain",
                                                                .sizeBytes = 0,
                                                                .categoryID = "bench"}});
    // One item was sent, so success means exactly one in the result.
    if (result.quarantined.size() != 1) {
        std::fprintf(stderr, "quarantine failed: %s\n",
                     result.failed.empty() ? "?" : result.failed[0].reason.c_str());
        return 1;
    }
    // `main` reads this line back with sscanf, so the order and the single space matter; its %s
    // ends at the first blank, so the path must contain none.
    std::printf("%ld %s\n", SorrelBench::ownPeakKiB(),
                result.quarantined[0].quarantinedPath.c_str());
    return 0;
}

fs::path makeScratch(const char *parent)
{
    std::string pattern = std::string(parent) + "/sorrel-deep-quarantine-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror(parent);
        std::exit(1);
    }
    return pattern;
}

} // namespace

const char *const usage =
    R"(Quarantining a chain of nested folders across file systems (a copy, then the source's
removal), in bounded memory: for chains of 1,000 to 8,000 levels (each level a folder holding a
small file and the next folder), one quarantine in a fresh process, whose peak resident memory is
printed; the 8,000-level figure must stay under 100 MB. Each chain is checked to have moved
whole. The chain is made under /tmp and the quarantine put under /dev/shm (a memory file system);
where both are one file system, the move is made to copy as it would between two. Everything is
removed at the end.

  deep_quarantine_bench            the whole run
  deep_quarantine_bench --quarantine-once SOURCE ROOT DATABASE CROSS
                                   one quarantine, then its own peak (KiB)
  deep_quarantine_bench --help     this text
)";

int main(int argc, char **argv)
{
    SorrelPlatform::growHeapsInLargeSteps(); // as the application does
    if (SorrelBench::answerHelp(argc, argv, usage))
        return 0;
    // Six arguments are the program name, the flag and its four values, in the order `main` passes
    // them below. The work gets its own process because peak memory is a high-water mark: building
    // chains or quarantining earlier ones here would otherwise count towards it.
    if (argc == 6 && std::string(argv[1]) == "--quarantine-once")
        return quarantineOnce(argv[2], argv[3], argv[4], std::string(argv[5]) == "1");

    const fs::path disk = makeScratch("/tmp");
    const fs::path memory = makeScratch("/dev/shm");
    struct stat diskStatus;
    struct stat memoryStatus;
    // On one file system a plain rename could move the chain without the copy this bench is about.
    // A failed stat is treated the same way, so the copy is forced when in doubt.
    const bool forceCopy = stat(disk.c_str(), &diskStatus) != 0 ||
                           stat(memory.c_str(), &memoryStatus) != 0 ||
                           diskStatus.st_dev == memoryStatus.st_dev;
    // Sorrel's own data folder, which the quarantine refuses to touch, is the scratch one.
    setenv("XDG_DATA_HOME", (disk / "data").c_str(), 1);
    std::printf("quarantine of a folder chain from %s to %s%s\n", disk.c_str(), memory.c_str(),
                forceCopy ? " (one file system: the copy forced)" : " (two file systems)");
    int failures = 0;
    long peakAtLimit = -1;
    for (const int depth : {1000, 2000, 4000, limitDepth}) {
        const fs::path source = disk / ("chain-" + std::to_string(depth));
        const fs::path root = memory / ("quarantine-" + std::to_string(depth));
        if (!makeChain(source, depth)) {
            std::fprintf(stderr, "cannot make a chain of %d levels\n", depth);
            // If this happens at the deepest chain, `peakAtLimit` stays -1 and the limit is
            // reported as missed.
            ++failures;
            continue;
        }
        const auto started = std::chrono::steady_clock::now();
        const std::string output = SorrelBench::runProgram(
            {SorrelBench::selfPath(), "--quarantine-once", source.string(), root.string(),
             (disk / ("records-" + std::to_string(depth) + ".sqlite3")).string(),
             forceCopy ? "1" : "0"});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        long peak = -1;
        char quarantined[4096] = {};
        // Both fields must be read; empty output or a lone number leaves `reported` false. The
        // width 4095 leaves room for the terminating zero in the buffer.
        const bool reported = std::sscanf(output.c_str(), "%ld %4095s", &peak, quarantined) == 2;
        // The source must be gone and the full depth present at the destination, so neither a copy
        // that left its source behind nor a truncated chain passes.
        const bool whole = reported && !fs::exists(source) && chainDepth(quarantined) == depth;
        std::printf("%6d levels: peak %8ld KiB, %.2f s, %s\n", depth, peak, seconds,
                    whole ? "moved whole" : "NOT MOVED WHOLE");
        if (!whole)
            ++failures;
        // A peak counts only for a complete move, since a quarantine that stopped early could look
        // cheap.
        if (depth == limitDepth)
            peakAtLimit = whole ? peak : -1;
    }
    // The limit is 102400 KiB and is inclusive: 102400 is met, 102401 is missed. The test for at
    // least 0 keeps the -1 of a failed run from passing as a tiny peak.
    std::printf("8,000 levels: %ld KiB against %ld KiB: %s\n", peakAtLimit, limitKiB,
                peakAtLimit >= 0 && peakAtLimit <= limitKiB ? "met" : "MISSED");
    SorrelBench::recordMemory("quarantine", "deep", peakAtLimit, limitKiB);
    SorrelPlatform::removeTree(disk);
    SorrelPlatform::removeTree(memory);
    // A chain that failed at any depth makes the run fail, but memory is held to the limit only at
    // 8,000 levels; the smaller peaks are just printed.
    return failures == 0 && peakAtLimit >= 0 && peakAtLimit <= limitKiB ? 0 : 1;
}
