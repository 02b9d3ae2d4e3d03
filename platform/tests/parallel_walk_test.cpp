/*
 * Walks temporary trees with the parallel walkers and holds the results against walkDirectory,
 * which serves as the reference for order, contents and the answer returned. For the ordered
 * comparisons, sequentialWalk and parallelWalk turn entries into the same Visit records, so one
 * equality check covers path, depth, facts and tag. A parallel walk has two callbacks: the first
 * fills a result while folders are read, possibly on several threads at once, and the second
 * merges finished results. State shared by the first kind is therefore atomic or locked where
 * several threads may touch it, while the second kind changes plain variables. Further tests cover
 * cancelling, exceptions, thread sharing and open descriptors.
 */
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

// One entry as a walk reported it, with the path copied into a string of its own so that the
// record can outlast the callback.
struct Visit
{
    std::string path;
    int depth;
    // All of the entry's facts (a folder's may come from the folder opened), but the time it
    // was last read, which reading a folder may change.
    FileFacts facts;
    // Last and with a default, so an initializer may leave it out, as the deep tree test does;
    // such a visit still equals one from a walk that tags nothing.
    std::uint32_t folderTag = 0;
    // Compares every field, so a field added here must have the same value in both walks or all
    // comparisons fail.
    friend bool operator==(const Visit &, const Visit &) = default;
};

// Works on a copy and leaves the entry's own facts alone. Both walks pass their facts through
// here, so the emptied times compare equal.
FileFacts comparable(FileFacts facts)
{
    facts.accessedAt.reset();
    return facts;
}

// Lets googletest print visits when a comparison fails. The facts are not printed, so two visits
// that look alike in a failure message may still differ in them.
std::ostream &operator<<(std::ostream &stream, const Visit &visit)
{
    return stream << visit.path << "@" << visit.depth << "#" << visit.folderTag;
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
    // Three top folders with four middle ones each and three leaves in each of those give 36 files
    // named file.txt.
    for (const char *top : {"alpha", "\xc3\xa9t\xc3\xa9", "zeta"}) {
        for (int middle = 0; middle < 4; ++middle) {
            const auto folder = root / top / ("m" + std::to_string(middle));
            for (int leaf = 0; leaf < 3; ++leaf)
                writeFile(folder / ("l" + std::to_string(leaf)) / "file.txt", "x");
            writeFile(folder / ".hidden" / "inner.txt", "hidden");
            writeFile(folder / "skip" / "below.txt", "skipped");
            // The file is named after its number and grows with it: 0, 5000, 10000 and 15000
            // bytes. An empty file and differing sizes keep a mixed-up set of facts from passing
            // as equal.
            writeFile(folder / std::to_string(middle), std::string(middle * 5000, 'b'));
        }
    }
    for (int file = 0; file < 40; ++file)
        writeFile(root / "many" / ("f" + std::to_string(file)), "m");
    std::filesystem::create_directory(root / "empty");
    writeFile(root / ".dot", "d");
    // The targets are relative, so they resolve from the folder holding the link: "alpha" means
    // root/alpha wherever the tree is made.
    std::filesystem::create_directory_symlink("alpha", root / "link");
    std::filesystem::create_symlink("many/f1", root / "file-link");
}

// Gives the visits in the order walkDirectory makes them; its answer goes to complete when the
// caller passes one.
Visits sequentialWalk(const std::filesystem::path &root, const WalkOptions &options,
                      const Decide &decide, bool *complete = nullptr)
{
    Visits visits;
    const bool answer = walkDirectory(root, options, [&](const WalkEntry &entry) {
        // Recorded before decide is asked, so an entry that stops the walk or has its children
        // skipped is still in the list. parallelWalk must keep the same order of steps for the two
        // lists to match.
        visits.push_back(
            {std::string(entry.pathText), entry.depth, comparable(entry.facts), entry.folderTag});
        return decide(entry);
    });
    if (complete != nullptr)
        *complete = answer;
    return visits;
}

// Each call of the first callback appends to the result it is handed, and the second joins the
// results in the order they arrive, without sorting. The order of the final list is thus the
// walk's own doing. The decide function may run on several threads at once, so it must not change
// shared state without guarding it.
Visits parallelWalk(const std::filesystem::path &root, const ParallelWalkOptions &options,
                    const Decide &decide, bool *complete = nullptr)
{
    Visits visits;
    const bool answer = walkInOrder<Visits>(
        root, options,
        [&decide](const WalkEntry &entry, Visits &found) {
            // The path built on demand must end in the same name that the entry reports by itself.
            EXPECT_EQ(entry.path().filename().native(), entry.name);
            found.push_back({std::string(entry.pathText), entry.depth, comparable(entry.facts),
                             entry.folderTag});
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

// Counts for the whole process, so descriptors held by other threads at that moment are included.
// With 0, 1 and 2 open, the listing shows four entries and the result is 3.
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
    // The folder "skip" itself is still visited; only below.txt inside it drops out.
    const Decide skipNamed = [](const WalkEntry &entry) {
        return entry.name == "skip" ? WalkAction::skipChildren : WalkAction::proceed;
    };
    const Decide stopInside = [](const WalkEntry &entry) {
        return entry.pathText.ends_with("zeta/m2/l1") ? WalkAction::stop : WalkAction::proceed;
    };
    // Folders named m1 tag what lies below them; their folders l1 tag their own part again.
    const Decide tagNamed = [](const WalkEntry &entry) {
        // A tag shows on what lies below the folder, not on the folder itself: m1 has 0, its
        // entries have 7, its l1 sees that 7 and sets 8, and file.txt inside has 8. An l1 below m0
        // sees 0 and sets nothing.
        if (entry.name == "m1")
            entry.tagFolder(7);
        else if (entry.name == "l1" && entry.folderTag == 7)
            entry.tagFolder(entry.folderTag + 1);
        return WalkAction::proceed;
    };
    struct Case
    {
        const char *name;
        WalkOptions options;
        Decide decide;
        // The answer the walk must give: false only where decide stops it.
        bool complete;
    };
    // The unsorted case compares order too, so both walks must take a folder's entries in the same
    // order even when nothing sorts them.
    const Case cases[] = {
        {"everything, sorted", {.sorted = true}, proceed, true},
        {"hidden left out", {.skipHidden = true, .sorted = true}, proceed, true},
        {"unsorted", {}, proceed, true},
        {"two levels", {.sorted = true, .maxDepth = 2}, proceed, true},
        {"no level", {.sorted = true, .maxDepth = 0}, proceed, true},
        {"folders skipped", {.skipHidden = true, .sorted = true}, skipNamed, true},
        {"stopped at an entry", {.sorted = true}, stopInside, false},
        {"folders tagged", {.skipHidden = true, .sorted = true}, tagNamed, true},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of what is expected, so an answer that is never written fails the
        // check.
        bool sequentialComplete = !c.complete;
        const Visits expected =
            sequentialWalk(temp.path(), c.options, c.decide, &sequentialComplete);
        ASSERT_EQ(sequentialComplete, c.complete) << c.name;
        for (const Visit &visit : expected) {
            // The closing slash keeps the folder l1 itself out: ".../m1/l1" counts as inside m1
            // only and expects 7, while ".../m1/l1/file.txt" expects 8. In the same way ".../m1"
            // expects 0.
            const bool inL1 = visit.path.find("/m1/l1/") != std::string::npos;
            const bool inM1 = visit.path.find("/m1/") != std::string::npos;
            // Made a std::string so that the text is compared; two char pointers would compare
            // addresses.
            const std::uint32_t tag = c.name == std::string("folders tagged") ? inL1   ? 8
                                                                                : inM1 ? 7
                                                                                       : 0
                                                                              : 0;
            EXPECT_EQ(visit.folderTag, tag) << c.name << ": " << visit;
        }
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
    // The walk does not report the root as an entry, yet reading it gives a result to merge.
    // makeTree makes 77 folders, so 78 results are due, among them one for the empty folder.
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
                // Adding without setting a first value relies on each new result starting at zero.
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
        // No entry stops this walk, so the false answer can only come from the merging callback
        // refusing a result.
        EXPECT_FALSE(walkInAnyOrder<std::int64_t>(
            temp.path(), {.walk = {}, .threads = threads},
            [](const WalkEntry &, std::int64_t &) { return WalkAction::proceed; },
            [](std::int64_t &) { return false; }))
            << threads;
    }
}

// The table holds no expected answers: whatever the sequential walk does with a missing root, a
// file or a link is what the parallel walk must do. Since visits hold the path text, a slash at
// the end of the root must also affect the paths alike.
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
        // Set to the opposite of the reference answer, so the parallel walk has to write it for
        // the last check to pass.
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
    // Root may read a folder whatever its mode, so the mode 0 above would mean nothing without
    // dropping privileges. The checks inside are folded into one number, 0 when all hold, which is
    // tested outside.
    const int outcome = SorrelTesting::runWithoutPrivileges(temp.path(), [&] {
        const WalkOptions options{.sorted = true};
        const Visits expected = sequentialWalk(temp / "tree", options, proceed);
        bool complete = false;
        const Visits visits =
            parallelWalk(temp / "tree", {.walk = options, .threads = 4}, proceed, &complete);
        // The closed folder must still appear as an entry of its parent; only its contents are
        // left out, and the walk still answers that it is complete.
        const bool sawClosed = std::any_of(visits.begin(), visits.end(), [](const Visit &visit) {
            return visit.path.ends_with("/closed");
        });
        return complete && sawClosed && visits == expected ? 0 : 1;
    });
    // Opened again before the check, since an ordinary user cannot empty a folder without
    // permissions when the tree is removed.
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
                // Still returns true after asking for the stop, so only the token can end the
                // walk. The tree has far more than three folders, so an exact count of 3 shows
                // that no further result was taken.
                if (++taken == 3)
                    source.request_stop();
                return true;
            },
            source.get_token()))
            << threads;
        EXPECT_EQ(taken, 3) << threads;

        // Cancelled while reading: the walk ends without reading the rest.
        std::stop_source reading;
        // Atomic because several threads may examine entries at the same moment.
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
        // Each thread asks for the stop within its first entry, so none may start a second one.
        // Four threads may have begun four entries before any of them saw the request, hence the
        // bound of one per thread.
        EXPECT_LE(examined, static_cast<int>(threads)) << threads;

        // A visitor that throws ends the walk; the exception comes out on the caller's thread.
        EXPECT_THROW(walkInOrder<int>(
                         temp.path(), {.walk = {}, .threads = threads},
                         [](const WalkEntry &entry, int &) {
                             // These files lie in the leaf folders, so the exception comes up well
                             // into the walk, and several threads may throw at about the same
                             // time.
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
        // A plain bool is enough, as this walk is allowed one thread and its callback never runs
        // twice at once.
        bool waited = false;
        walkInAnyOrder<int>(
            temp.path(), {.walk = {}, .threads = 1},
            [&](const WalkEntry &, int &) {
                // Only the first entry signals and waits. Counting the latch down again below zero
                // would be undefined behaviour.
                if (!std::exchange(waited, true)) {
                    reading.count_down();
                    release.wait();
                }
                return WalkAction::proceed;
            },
            [](int &) { return true; });
    });
    // From here on the first walk is known to be inside its callback and stays there until
    // released, so the second walk runs wholly beside it.
    reading.wait();

    std::mutex mutex;
    std::set<std::thread::id> readers;
    int entries = 0;
    EXPECT_TRUE(walkInAnyOrder<int>(
        temp.path(), {.walk = {}, .threads = 2},
        [&](const WalkEntry &, int &count) {
            // Locked even though one reader is expected: should a second thread turn up, the test
            // then fails on the set of readers instead of racing on it.
            const std::lock_guard lock(mutex);
            readers.insert(std::this_thread::get_id());
            ++count;
            return WalkAction::proceed;
        },
        [&entries](int &count) {
            entries += count;
            return true;
        }));
    // Must come before the join, or both threads would wait forever. The checks above are EXPECT
    // and not ASSERT, because returning early would destroy a thread that is still joinable and
    // end the process.
    release.count_down();
    first.join();
    EXPECT_EQ(readers, std::set{std::this_thread::get_id()});
    EXPECT_EQ(entries, static_cast<int>(sequentialWalk(temp.path(), {}, proceed).size()));
}

// A chain deeper than the descriptor limit and longer than the path limit, with a folder beside
// each link of it ("level" sorts first, so an ordered walk goes down the chain before it reads
// a single "side"): folders open from their parents, or near them, never all at once.
TEST(ParallelWalk, DeepTreeKeepsFewDescriptors)
{
    TempFolder temp;
    // Each level adds the six bytes of "/level", so the paths reach about 9000 bytes, past the
    // usual PATH_MAX of 4096.
    constexpr int levels = 1500;
    int fd = open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < levels; ++level) {
        // Names are given relative to the open folder, as a full path to the deeper levels would
        // be refused for its length.
        ASSERT_EQ(mkdirat(fd, "level", 0700), 0);
        ASSERT_EQ(mkdirat(fd, "side", 0700), 0);
        int file = openat(fd, "side/leaf.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(file, 0);
        close(file);
        // The next folder is opened through the present one, which can only then be closed.
        // Building the chain thus holds no more than two of its folders open at once.
        int next = openat(fd, "level", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(next, 0);
        close(fd);
        fd = next;
    }
    close(fd);

    const Visits expected = sequentialWalk(temp.path(), {.sorted = true}, proceed);
    // Each level adds three entries: "level", "side" and side/leaf.txt, 4500 in all.
    ASSERT_EQ(expected.size(), 3u * levels);
    std::size_t longestPath = 0;
    for (const Visit &visit : expected)
        longestPath = std::max(longestPath, visit.path.size());
    ASSERT_GT(longestPath, std::size_t{PATH_MAX});
    // Taken after the chain's descriptors are closed, as the base for both the limit during the
    // walks and the check for leftovers.
    const int before = openDescriptorCount();
    for (unsigned threads : {1u, 4u}) {
        std::atomic<int> mostOpen = 0;
        const auto noteOpen = [&mostOpen](const WalkEntry &entry) {
            // Every hundredth depth is enough of a sample; listing the descriptors at each of the
            // 4500 entries would be slow.
            if (entry.depth % 100 == 0) {
                int open = openDescriptorCount();
                int seen = mostOpen;
                // Raises the maximum without a lock. A failed exchange loads the newer value into
                // seen: with 25 open and 20 seen, another thread storing 30 makes the exchange
                // fail, and the loop ends because 25 is not above 30.
                while (open > seen && !mostOpen.compare_exchange_weak(seen, open)) {
                }
            }
        };
        Visits visits;
        EXPECT_TRUE(walkInOrder<Visits>(
            temp.path(), {.walk = {.sorted = true}, .threads = threads},
            [&](const WalkEntry &entry, Visits &found) {
                found.push_back(
                    {std::string(entry.pathText), entry.depth, comparable(entry.facts)});
                noteOpen(entry);
                return WalkAction::proceed;
            },
            [&](Visits &found) {
                visits.insert(visits.end(), found.begin(), found.end());
                return true;
            }))
            << threads;
        EXPECT_EQ(visits, expected) << threads;

        std::int64_t counted = 0;
        EXPECT_TRUE(walkInAnyOrder<std::int64_t>(
            temp.path(), {.walk = {}, .threads = threads},
            [&](const WalkEntry &entry, std::int64_t &count) {
                ++count;
                noteOpen(entry);
                return WalkAction::proceed;
            },
            [&counted](std::int64_t &count) {
                counted += count;
                return true;
            }))
            << threads;
        EXPECT_EQ(counted, static_cast<std::int64_t>(expected.size())) << threads;
        // Per thread: its folder and one being opened; the root's; and those kept for their
        // subfolders.
        EXPECT_LE(mostOpen,
                  before + keptFolderDescriptorsAtMost + 2 * static_cast<int>(threads + 1) + 1)
            << threads;
        // Both walks are over here, so every descriptor they opened must be closed again.
        EXPECT_EQ(openDescriptorCount(), before) << threads;
    }
}

// A folder of many entries is read in pieces on several threads, and still reads as one walk
// reads it: the same entries in the same order, its subfolders after all of its entries, a stop
// in a later piece ending the walk there.
TEST(ParallelWalk, AHugeFolderIsReadInPiecesAsOneWalkReadsIt)
{
    TempFolder temp;
    // Tied to entriesPerPiece so that the folder stays larger than three pieces if that constant
    // changes.
    constexpr int files = 3 * static_cast<int>(entriesPerPiece) + 100;
    for (int file = 0; file < files; ++file) {
        // Starting at 100000 keeps all numbers six digits long, so the byte order of the names is
        // also their numeric order.
        const std::string name = "f" + std::to_string(100000 + file);
        if (file % 700 == 0)
            writeFile(temp / "huge" / name / "inside.txt", "i");
        else
            writeFile(temp / "huge" / name, file % 3 == 0 ? std::string(5000, 'x') : "x");
    }
    writeFile(temp / "after" / "file.txt", "a");
    // Entry number 2500, a plain file since 2500 is no multiple of 700. It exists only while
    // entriesPerPiece is at least 801; with fewer files nothing would stop the walk, and the
    // ASSERT on the sequential answer would fail.
    const Decide stopLate = [](const WalkEntry &entry) {
        return entry.name == "f102500" ? WalkAction::stop : WalkAction::proceed;
    };
    // Entry number 700 is one of the folders, so skipping its children leaves out its inside.txt.
    const Decide skipSome = [](const WalkEntry &entry) {
        return entry.name == "f100700" ? WalkAction::skipChildren : WalkAction::proceed;
    };
    struct Case
    {
        const char *name;
        Decide decide;
        bool complete;
    };
    const Case cases[] = {
        {"whole", proceed, true},
        {"a folder skipped", skipSome, true},
        {"stopped in a later piece", stopLate, false},
    };
    for (const Case &c : cases) {
        bool sequentialComplete = !c.complete;
        const Visits expected =
            sequentialWalk(temp.path(), {.sorted = true}, c.decide, &sequentialComplete);
        ASSERT_EQ(sequentialComplete, c.complete) << c.name;
        for (unsigned threads : {1u, 2u, 8u}) {
            bool complete = !c.complete;
            EXPECT_EQ(parallelWalk(temp.path(), {.walk = {.sorted = true}, .threads = threads},
                                   c.decide, &complete),
                      expected)
                << c.name << ", " << threads << " threads";
            EXPECT_EQ(complete, c.complete) << c.name << ", " << threads << " threads";
        }
    }
    // The sum does not depend on order, so it can check the any-order walk, whose pieces may be
    // merged in whatever order they finish. A piece lost or read twice would change the total.
    std::int64_t expectedSum = 0;
    walkDirectory(temp.path(), {}, [&](const WalkEntry &entry) {
        expectedSum += entry.facts.allocatedSize;
        return WalkAction::proceed;
    });
    for (unsigned threads : {1u, 3u, 8u}) {
        std::int64_t total = 0;
        EXPECT_TRUE(walkInAnyOrder<std::int64_t>(
            temp.path(), {.walk = {}, .threads = threads},
            [](const WalkEntry &entry, std::int64_t &sum) {
                sum += entry.facts.allocatedSize;
                return WalkAction::proceed;
            },
            [&total](std::int64_t &sum) {
                total += sum;
                return true;
            }))
            << threads;
        EXPECT_EQ(total, expectedSum) << threads;
    }
}
