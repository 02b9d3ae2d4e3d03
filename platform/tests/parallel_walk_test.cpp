#include "platform/ParallelWalk.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <fcntl.h>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace SorrelPlatform;
using SorrelTesting::TempFolder;
using SorrelTesting::writeFile;

namespace {

struct Visit
{
    std::string path;
    int depth;
    std::uint64_t inode;
    friend bool operator==(const Visit &, const Visit &) = default;
};

std::ostream &operator<<(std::ostream &stream, const Visit &visit)
{
    return stream << visit.path << "@" << visit.depth;
}

using Visits = std::vector<Visit>;
using Decide = std::function<WalkAction(const WalkEntry &)>;

WalkAction proceed(const WalkEntry &)
{
    return WalkAction::proceed;
}

// Folders enough for several threads to share, with a Unicode name, links (to a folder and to
// a file), hidden files and a hidden folder, an empty folder and a folder of many files.
void makeTree(const std::filesystem::path &root)
{
    for (const char *top : {"alpha", "\xc3\xa9t\xc3\xa9", "zeta"}) {
        for (int middle = 0; middle < 4; ++middle) {
            const auto folder = root / top / ("m" + std::to_string(middle));
            for (int leaf = 0; leaf < 3; ++leaf)
                writeFile(folder / ("l" + std::to_string(leaf)) / "file.txt", "x");
            writeFile(folder / ".hidden" / "inner.txt", "hidden");
            writeFile(folder / "skip" / "below.txt", "skipped");
            writeFile(folder / std::to_string(middle), std::string(middle * 5000, 'b'));
        }
    }
    for (int file = 0; file < 40; ++file)
        writeFile(root / "many" / ("f" + std::to_string(file)), "m");
    std::filesystem::create_directory(root / "empty");
    writeFile(root / ".dot", "d");
    std::filesystem::create_directory_symlink("alpha", root / "link");
    std::filesystem::create_symlink("many/f1", root / "file-link");
}

Visits sequentialWalk(const std::filesystem::path &root, const WalkOptions &options,
                      const Decide &decide, bool *complete = nullptr)
{
    Visits visits;
    const bool answer = walkDirectory(root, options, [&](const WalkEntry &entry) {
        visits.push_back({entry.path.native(), entry.depth, entry.facts.inode});
        return decide(entry);
    });
    if (complete != nullptr)
        *complete = answer;
    return visits;
}

Visits parallelWalk(const std::filesystem::path &root, const ParallelWalkOptions &options,
                    const Decide &decide, bool *complete = nullptr)
{
    Visits visits;
    const bool answer = walkInOrder<Visits>(
        root, options,
        [&decide](const WalkEntry &entry, Visits &found) {
            EXPECT_EQ(entry.path.filename().native(), entry.name);
            found.push_back({entry.path.native(), entry.depth, entry.facts.inode});
            return decide(entry);
        },
        [&visits](Visits &found) {
            visits.insert(visits.end(), found.begin(), found.end());
            return true;
        });
    if (complete != nullptr)
        *complete = answer;
    return visits;
}

int openDescriptorCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count - 1; // less the listing's own
}

} // namespace

TEST(ParallelWalk, TakesEntriesInTheOrderOfTheSequentialWalk)
{
    TempFolder temp;
    makeTree(temp.path());
    const Decide skipNamed = [](const WalkEntry &entry) {
        return entry.name == "skip" ? WalkAction::skipChildren : WalkAction::proceed;
    };
    const Decide stopInside = [](const WalkEntry &entry) {
        return entry.path.native().ends_with("zeta/m2/l1") ? WalkAction::stop : WalkAction::proceed;
    };
    struct Case
    {
        const char *name;
        WalkOptions options;
        Decide decide;
        bool complete;
    };
    const Case cases[] = {
        {"everything, sorted", {.sorted = true}, proceed, true},
        {"hidden left out", {.skipHidden = true, .sorted = true}, proceed, true},
        {"unsorted", {}, proceed, true},
        {"two levels", {.sorted = true, .maxDepth = 2}, proceed, true},
        {"no level", {.sorted = true, .maxDepth = 0}, proceed, true},
        {"folders skipped", {.skipHidden = true, .sorted = true}, skipNamed, true},
        {"stopped at an entry", {.sorted = true}, stopInside, false},
    };
    for (const Case &c : cases) {
        bool sequentialComplete = !c.complete;
        const Visits expected =
            sequentialWalk(temp.path(), c.options, c.decide, &sequentialComplete);
        ASSERT_EQ(sequentialComplete, c.complete) << c.name;
        for (unsigned threads : {1u, 2u, 8u}) {
            bool complete = !c.complete;
            EXPECT_EQ(parallelWalk(temp.path(), {.walk = c.options, .threads = threads}, c.decide,
                                   &complete),
                      expected)
                << c.name << ", " << threads << " threads";
            EXPECT_EQ(complete, c.complete) << c.name << ", " << threads << " threads";
        }
    }
}

TEST(ParallelWalk, SumsInAnyOrderWhatTheSequentialWalkSums)
{
    TempFolder temp;
    makeTree(temp.path());
    std::int64_t expected = 0;
    std::int64_t folders = 1; // and the root
    walkDirectory(temp.path(), {}, [&](const WalkEntry &entry) {
        expected += entry.facts.allocatedSize;
        folders += entry.facts.isDirectory() ? 1 : 0;
        return WalkAction::proceed;
    });
    for (unsigned threads : {1u, 3u}) {
        std::int64_t total = 0;
        std::int64_t merged = 0;
        EXPECT_TRUE(walkInAnyOrder<std::int64_t>(
            temp.path(), {.walk = {}, .threads = threads},
            [](const WalkEntry &entry, std::int64_t &sum) {
                sum += entry.facts.allocatedSize;
                return WalkAction::proceed;
            },
            [&](std::int64_t &sum) {
                total += sum;
                ++merged;
                return true;
            }))
            << threads;
        EXPECT_EQ(total, expected) << threads;
        EXPECT_EQ(merged, folders) << threads;
        EXPECT_FALSE(walkInAnyOrder<std::int64_t>(
            temp.path(), {.walk = {}, .threads = threads},
            [](const WalkEntry &, std::int64_t &) { return WalkAction::proceed; },
            [](std::int64_t &) { return false; }))
            << threads;
    }
}

TEST(ParallelWalk, RootsAsTheSequentialWalkTakesThem)
{
    TempFolder temp;
    makeTree(temp / "real");
    writeFile(temp / "file", "x");
    std::filesystem::create_directory_symlink(temp / "real", temp / "alias");
    struct Case
    {
        const char *name;
        std::filesystem::path root;
        bool followRootLink;
    };
    const Case cases[] = {
        {"folder", temp / "real", false},
        {"folder with a slash", temp / "real/", false},
        {"file", temp / "file", false},
        {"missing", temp / "missing", false},
        {"link not followed", temp / "alias", false},
        {"link followed", temp / "alias", true},
        {"link followed, with a slash", temp / "alias/", true},
    };
    for (const Case &c : cases) {
        const WalkOptions options{.sorted = true, .followRootLink = c.followRootLink};
        bool expectedComplete = false;
        const Visits expected = sequentialWalk(c.root, options, proceed, &expectedComplete);
        bool complete = !expectedComplete;
        EXPECT_EQ(parallelWalk(c.root, {.walk = options, .threads = 4}, proceed, &complete),
                  expected)
            << c.name;
        EXPECT_EQ(complete, expectedComplete) << c.name;
    }
}

TEST(ParallelWalk, SkipsUnreadableFoldersAndGoesOn)
{
    TempFolder temp;
    makeTree(temp / "tree");
    writeFile(temp / "tree" / "zeta" / "closed" / "secret.txt", "s");
    ASSERT_EQ(chmod((temp / "tree" / "zeta" / "closed").c_str(), 0), 0);
    const int outcome = SorrelTesting::runWithoutPrivileges(temp.path(), [&] {
        const WalkOptions options{.sorted = true};
        const Visits expected = sequentialWalk(temp / "tree", options, proceed);
        bool complete = false;
        const Visits visits =
            parallelWalk(temp / "tree", {.walk = options, .threads = 4}, proceed, &complete);
        const bool sawClosed = std::any_of(visits.begin(), visits.end(), [](const Visit &visit) {
            return visit.path.ends_with("/closed");
        });
        return complete && sawClosed && visits == expected ? 0 : 1;
    });
    chmod((temp / "tree" / "zeta" / "closed").c_str(), 0700);
    EXPECT_EQ(outcome, 0);
}

TEST(ParallelWalk, EndsBetweenFoldersWhenCancelled)
{
    TempFolder temp;
    makeTree(temp.path());
    for (unsigned threads : {1u, 4u}) {
        // Cancelled while taking: nothing more is taken.
        std::stop_source source;
        int taken = 0;
        EXPECT_FALSE(walkInOrder<int>(
            temp.path(), {.walk = {}, .threads = threads},
            [](const WalkEntry &, int &count) {
                ++count;
                return WalkAction::proceed;
            },
            [&](int &) {
                if (++taken == 3)
                    source.request_stop();
                return true;
            },
            source.get_token()))
            << threads;
        EXPECT_EQ(taken, 3) << threads;

        // Cancelled while reading: the walk ends without reading the rest.
        std::stop_source reading;
        std::atomic<int> examined = 0;
        EXPECT_FALSE(walkInAnyOrder<int>(
            temp.path(), {.walk = {}, .threads = threads},
            [&](const WalkEntry &, int &) {
                ++examined;
                reading.request_stop();
                return WalkAction::proceed;
            },
            [](int &) { return true; }, reading.get_token()))
            << threads;
        EXPECT_LE(examined, static_cast<int>(threads)) << threads;

        // A visitor that throws ends the walk; the exception comes out on the caller's thread.
        EXPECT_THROW(walkInOrder<int>(
                         temp.path(), {.walk = {}, .threads = threads},
                         [](const WalkEntry &entry, int &) {
                             if (entry.name == "file.txt")
                                 throw std::runtime_error("examine failed");
                             return WalkAction::proceed;
                         },
                         [](int &) { return true; }),
                     std::runtime_error)
            << threads;
    }
}

// Walks side by side share the processors: while one walk reads on its caller's thread, a
// walk allowed two threads gets no second one.
TEST(ParallelWalk, WalksSideBySideShareTheirThreads)
{
    TempFolder temp;
    makeTree(temp.path());
    std::latch reading(1);
    std::latch release(1);
    std::thread first([&] {
        bool waited = false;
        walkInAnyOrder<int>(
            temp.path(), {.walk = {}, .threads = 1},
            [&](const WalkEntry &, int &) {
                if (!std::exchange(waited, true)) {
                    reading.count_down();
                    release.wait();
                }
                return WalkAction::proceed;
            },
            [](int &) { return true; });
    });
    reading.wait();

    std::mutex mutex;
    std::set<std::thread::id> readers;
    int entries = 0;
    EXPECT_TRUE(walkInAnyOrder<int>(
        temp.path(), {.walk = {}, .threads = 2},
        [&](const WalkEntry &, int &count) {
            const std::lock_guard lock(mutex);
            readers.insert(std::this_thread::get_id());
            ++count;
            return WalkAction::proceed;
        },
        [&entries](int &count) {
            entries += count;
            return true;
        }));
    release.count_down();
    first.join();
    EXPECT_EQ(readers, std::set{std::this_thread::get_id()});
    EXPECT_EQ(entries, static_cast<int>(sequentialWalk(temp.path(), {}, proceed).size()));
}

// A chain deeper than the descriptor limit and longer than the path limit, with a folder beside
// each link of it, so that folders far down are also opened by their path from the root.
TEST(ParallelWalk, DeepTreeKeepsOneDescriptorPerThread)
{
    TempFolder temp;
    constexpr int levels = 1500;
    int fd = open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < levels; ++level) {
        ASSERT_EQ(mkdirat(fd, "level", 0700), 0);
        ASSERT_EQ(mkdirat(fd, "side", 0700), 0);
        int file = openat(fd, "side/leaf.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(file, 0);
        close(file);
        int next = openat(fd, "level", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(next, 0);
        close(fd);
        fd = next;
    }
    close(fd);

    const int before = openDescriptorCount();
    for (unsigned threads : {1u, 4u}) {
        std::atomic<int> mostOpen = 0;
        std::size_t longestPath = 0;
        int entries = 0;
        int deepest = 0;
        EXPECT_TRUE(walkInOrder<Visits>(
            temp.path(), {.walk = {.sorted = true}, .threads = threads},
            [&](const WalkEntry &entry, Visits &found) {
                found.push_back({entry.path.native(), entry.depth, entry.facts.inode});
                if (entry.depth % 100 == 0) {
                    int open = openDescriptorCount();
                    int seen = mostOpen;
                    while (open > seen && !mostOpen.compare_exchange_weak(seen, open)) {
                    }
                }
                return WalkAction::proceed;
            },
            [&](Visits &found) {
                for (const Visit &visit : found) {
                    ++entries;
                    deepest = std::max(deepest, visit.depth);
                    longestPath = std::max(longestPath, visit.path.size());
                }
                return true;
            }))
            << threads;
        EXPECT_EQ(entries, 3 * levels) << threads;
        EXPECT_EQ(deepest, levels + 1) << threads;
        EXPECT_GT(longestPath, std::size_t{PATH_MAX}) << threads;
        // Per thread: its folder and one being opened; and the root's.
        EXPECT_LE(mostOpen, before + 2 * static_cast<int>(threads + 1) + 1) << threads;
        EXPECT_EQ(openDescriptorCount(), before) << threads;
    }
}
