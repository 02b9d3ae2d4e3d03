/*
 * Checks how the space of a file or folder is measured, and how a top-level listing turns such
 * measurements into items and progress reports. itemSize() measures one path, and
 * scanTopLevelChildren() applies the same measure to the visible entries of its roots. The tests
 * write real files and pass in a FileManager: the default one, one with a set number of threads,
 * or one with a replaced function that imitates a failure or turns cancellation on at a chosen
 * moment. Expected sizes are read back with allocated(), since they depend on the file system.
 */
#include "scanning/ItemSizing.h"
#include "scanning/LargeOldFilesCategory.h"
#include "scanning/SharedReads.h"

#include "core/DisplayText.h"
#include "core/Errors.h"
#include "support/FixtureHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace SorrelScanning;
using namespace SorrelScanningTests;
namespace fs = std::filesystem;

namespace {

// The cancellation query for calls that are to run to their end.
const std::function<bool()> never = [] { return false; };

} // namespace

TEST(ItemSize, MeasuresAllocatedSpaceOfVisibleFilesWithoutFollowingLinks)
{
    FixtureHome home;
    // Lies outside the measured tree. It is a megabyte long, so following either of the links to
    // it would lift the folder's sum far above the expected value.
    const auto outside = writeFile(home / "elsewhere/big.bin", 1'000'000);
    const auto folder = home / "tree";
    const auto visible = writeFile(folder / "visible.txt", 4096);
    writeFile(folder / ".hidden", 200'000);
    writeFile(folder / ".git/objects/x", 200'000);
    // For the measure a package is a folder like others, and its content counts towards the folder
    // above it.
    const auto inPackage = writeFile(folder / "Tool.app/Contents/binary", 10'000);
    const auto nested = writeFile(folder / "a/b/c/deep.bin", 3000);
    fs::create_symlink(outside, folder / "link-to-big");
    fs::create_directory_symlink(home / "elsewhere", folder / "link-to-folder");
    const auto sparse = writeSparseFile(home / "sparse.img", 50'000'000, 4096);
    fs::create_directory_symlink(home / "elsewhere", home / "linked-folder");
    fs::create_directory(home / "only-hidden");
    writeFile(home / "only-hidden/.DS_Store", 6000);
    // The visible sub-folder holds just a hidden file, so the sum stays at zero: folders add
    // nothing of their own.
    writeFile(home / "only-hidden/sub/.cache", 6000);

    struct Case
    {
        const char *name;
        fs::path path;
        std::int64_t expected;
    };
    // A path with nothing there measures zero and is not an error. For links, the expected value
    // is the space of the link itself, both inside the tree and when the link is the measured
    // path.
    const std::vector<Case> cases{
        {"nothing there", home / "missing", 0},
        {"a file counts its allocated space", visible, allocated(visible)},
        {"a sparse file counts only its blocks", sparse, allocated(sparse)},
        {"a folder sums visible files, packages included, links as links", folder,
         allocated(visible) + allocated(inPackage) + allocated(nested) +
             allocated(folder / "link-to-big") + allocated(folder / "link-to-folder")},
        {"a link to a folder is measured as the link", home / "linked-folder",
         allocated(home / "linked-folder")},
        {"a folder of hidden files and sub-folders measures nothing", home / "only-hidden", 0},
    };
    // If the file system stored this file in full, the sparse case would pass without showing
    // anything, so the test stops here.
    ASSERT_LT(allocated(sparse), 50'000'000);
    for (const auto &c : cases)
        EXPECT_EQ(itemSize(c.path, FileManager{}, never), c.expected) << c.name;
}

// A file with several names (hard links) was counted once per name, and a name whose file
// stays on disk under another name was counted as space that removing it frees.
TEST(ItemSize, AFileWithSeveralNamesCountsOnceAndOnlyWithAllItsNames)
{
    FixtureHome home;
    const auto folder = home / "R/folder";
    // Gets three names, all of them below folder. Removing the folder would free its blocks, so
    // they count there, once and not three times.
    const auto file = writeFile(folder / "file.bin", 40'000);
    fs::create_hard_link(file, folder / "link.bin");
    fs::create_directories(folder / "sub");
    fs::create_hard_link(file, folder / "sub/link.bin");
    const auto copy = writeFile(folder / "copy.bin", 40'000);
    // One of its two names lies outside folder, so removing folder would free nothing of it, and
    // it adds zero there.
    const auto keptElsewhere = writeFile(folder / "kept elsewhere.bin", 30'000);
    fs::create_hard_link(keptElsewhere, home / "elsewhere.bin");
    // Its other name is hidden, so the measure does not see it.
    const auto keptHidden = writeFile(folder / "kept hidden.bin", 20'000);
    fs::create_hard_link(keptHidden, folder / ".hidden name.bin");
    // Its second name lies outside R, so it measures zero, and the listing at the end has no item
    // for it.
    const auto alone = writeFile(home / "R/alone.bin", 10'000);
    fs::create_hard_link(alone, home / "other name.bin");
    // If no blocks were allocated, counting the file once, three times or not at all would give
    // the same sum.
    ASSERT_GT(allocated(file), 0);

    struct Case
    {
        const char *name;
        fs::path path;
        std::int64_t expected;
    };
    // The folder's sum is file once plus copy; the files of 30,000 and 20,000 bytes add nothing.
    // The folder sub holds one of the three names of file, so on its own it measures zero.
    const std::vector<Case> cases{
        {"a folder counts a file once when it holds all its names", folder,
         allocated(file) + allocated(copy)},
        {"a name of a file with other names frees nothing", folder / "link.bin", 0},
        {"a real copy is a file of its own", copy, allocated(copy)},
        {"a folder without the file's other names frees nothing of it", folder / "sub", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(itemSize(c.path, FileManager{}, never), c.expected) << c.name;
        // With several threads, the names of one file may be met by different threads. The
        // single-threaded measure has to come to the same sum.
        EXPECT_EQ(itemSize(c.path, FileManager{.measuringThreads = 1}, never), c.expected)
            << c.name << " (one thread)";
    }

    // The top-level listing, alone and as a run's categories share it, measures the same way;
    // an entry that frees nothing is no item.
    SharedReads share(std::nullopt);
    // The first pass lists R without shared reads and the second with them. R has two visible
    // entries, and since alone.bin measures zero, folder is the one item in both.
    for (const bool shared : {false, true}) {
        const auto items =
            shared ? scanTopLevelChildren({home / "R"}, "x", SorrelCore::CleanupRiskLevel::safe,
                                          "R", {}, never, FileManager{}, {}, share)
                   : scanTopLevelChildren({home / "R"}, "x", SorrelCore::CleanupRiskLevel::safe,
                                          "R", {}, never, FileManager{}, {});
        ASSERT_EQ(items.size(), 1u) << shared;
        EXPECT_EQ(items[0].displayName, "folder") << shared;
        EXPECT_EQ(items[0].sizeBytes, allocated(file) + allocated(copy)) << shared;
    }
}

// The measure asks the query while it goes through a folder's entries. A single file is measured
// without a question, so even a query that says yes does not keep its size from being returned.
TEST(ItemSize, AsksForCancellationPerEntryOfAFolderOnly)
{
    FixtureHome home;
    const auto file = writeFile(home / "one.bin", 100);
    writeFile(home / "tree/a", 100);
    writeFile(home / "tree/b", 100);

    // Counts the questions, so that the test sees how often the measure asked and not just how it
    // ended.
    int asked = 0;
    const std::function<bool()> cancelled = [&asked] {
        ++asked;
        return true;
    };
    EXPECT_EQ(itemSize(file, FileManager{}, cancelled), allocated(file));
    EXPECT_EQ(asked, 0);
    EXPECT_THROW(itemSize(home / "tree", FileManager{}, cancelled), SorrelCore::ScanCancelledError);
    // The tree has two entries, but the first yes ends the walk, so the count goes from 0 to 1 and
    // not to 2.
    EXPECT_EQ(asked, 1);
}

// Sends three different walks past the same locked folder. What is inside it is lost to them, but
// what comes after it has to be found.
TEST(ItemSize, EveryWalkGoesOnPastAnUnreadableFolder)
{
    FixtureHome home;
    const auto tree = home / "tree";
    const auto old = SorrelCore::now() - std::chrono::hours(24 * 400);
    const auto readable = writeFile(tree / "a/readable.bin", 8192);
    const auto after = writeFile(tree / "z/after.bin", 8192);
    // The name m sorts between a and z, so a walk that gave up at the locked folder would miss
    // z/after.bin.
    writeFile(tree / "m/locked/inside.bin", 8192);
    // The dates are set before the folder is locked, as the file inside could not be reached
    // afterwards. 400 days lie beyond the 180 days of the third case, and 8192 bytes are far below
    // its size bound.
    for (const auto &file : {readable, after, tree / "m/locked/inside.bin"})
        setModified(file, old);

    const auto names = [](const std::vector<SorrelCore::ScanItem> &items) {
        std::vector<std::string> result;
        for (const auto &item : items)
            result.push_back(item.displayName);
        return result;
    };
    // The cases may run in a forked child, which had better start no threads.
    const FileManager oneThread{.measuringThreads = 1};
    struct Case
    {
        const char *name;
        // Returns its verdict instead of using EXPECT, because a failure recorded in a child
        // process would not reach the test result of the parent.
        std::function<bool()> holds;
    };
    const std::vector<Case> cases{
        {"a folder's size counts what can be read",
         [&] {
             return itemSize(tree, oneThread, never) == allocated(readable) + allocated(after);
         }},
        {"the top-level listing measures the other entries",
         [&] {
             // The entry m measures zero, since its one file is behind the lock, and so it gives
             // no item.
             return names(scanTopLevelChildren({tree}, "x", SorrelCore::CleanupRiskLevel::safe, "R",
                                               {}, never, oneThread, {})) ==
                    std::vector<std::string>{"a", "z"};
         }},
        {"the large and old files walk reports the files after it",
         [&] {
             const LargeOldFilesCategory category(oneThread, 100'000'000, 180, 500);
             return names(category.scan(SorrelCore::ScanContext{.locations = {tree}})) ==
                    std::vector<std::string>{"readable.bin", "after.bin"};
         }},
    };
    // Permission bits do not hold back a privileged user, hence the ordinary one. The number
    // returned carries the result: 0 when the cases hold, k when the k-th is the first to fail,
    // and -1 when the check could not be run.
    const int failed = runWithoutPrivileges(home.path(), [&] {
        fs::permissions(tree / "m/locked", fs::perms::none);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (!cases[i].holds())
                return static_cast<int>(i + 1);
        }
        return 0;
    });
    ASSERT_NE(failed, -1) << "cannot run as an ordinary user";
    // Case k has index k - 1, so a result of 2 names cases[1]. max() keeps the index from falling
    // below zero.
    EXPECT_EQ(failed, 0) << cases[static_cast<std::size_t>(std::max(failed, 1)) - 1].name;
}

// Follows one root through the listing: three visible entries give three reports, but just the one
// with content becomes an item. The hidden file is neither.
TEST(ScanTopLevelChildren, MakesOneItemPerMeasurableEntryAndReportsEveryEntry)
{
    FixtureHome home;
    const auto root = home / "Root";
    fs::create_directories(root / "empty-folder");
    writeFile(root / "zero.bin", 0);
    const auto file = writeFile(root / "four.bin", 4096);
    writeFile(root / ".hidden.bin", 9000);
    // A whole number of seconds has no fraction that could be lost when the date is stored, so it
    // can be compared for equality.
    const auto modified = SorrelCore::Timestamp(std::chrono::seconds(1'600'000'000));
    setModified(file, modified);

    std::vector<SorrelCore::ScanProgress> reports;
    const auto items = scanTopLevelChildren(
        {root}, "system-junk", SorrelCore::CleanupRiskLevel::safe, "Base reason", {}, never,
        FileManager{}, [&](const SorrelCore::ScanProgress &p) { reports.push_back(p); });

    ASSERT_EQ(items.size(), 1u);
    const auto &item = items[0];
    EXPECT_EQ(item.path, root / "four.bin");
    EXPECT_EQ(item.displayName, "four.bin");
    EXPECT_EQ(item.sizeBytes, allocated(file));
    EXPECT_EQ(item.categoryID, "system-junk");
    EXPECT_EQ(item.riskLevel, SorrelCore::CleanupRiskLevel::safe);
    EXPECT_EQ(item.reason, "Base reason — " + SorrelCore::byteCountText(allocated(file)));
    EXPECT_EQ(item.lastModifiedAt, modified);
    EXPECT_EQ(item.relatedBundleID, std::nullopt);
    EXPECT_EQ(item.lastOpenedAt, std::nullopt);

    // Entries come in name order: empty-folder, four.bin, zero.bin.
    ASSERT_EQ(reports.size(), 3u);
    // The number is itemsFound after that entry: 0 for the empty folder, then 1 from four.bin on.
    // As there is a single item, multiplying by its size gives the expected bytesFound as well.
    const std::vector<std::pair<std::string, std::int64_t>> expected{
        {"empty-folder", 0}, {"four.bin", 1}, {"zero.bin", 1}};
    for (std::size_t k = 0; k < reports.size(); ++k) {
        EXPECT_EQ(reports[k].categoryID, "system-junk");
        EXPECT_EQ(reports[k].totalUnits, 3) << k;
        EXPECT_EQ(reports[k].unitsExamined, static_cast<std::int64_t>(k + 1));
        EXPECT_EQ(reports[k].currentPath, (root / expected[k].first).native());
        EXPECT_EQ(reports[k].itemsFound, expected[k].second) << k;
        EXPECT_EQ(reports[k].bytesFound, expected[k].second * allocated(file)) << k;
    }
}

// An excluded entry is skipped but still counted, a root that doesn't exist adds nothing at all,
// and a link is followed when it is the root but not when it is an entry.
TEST(ScanTopLevelChildren, HandlesRootsExclusionsAndLinksAsDecided)
{
    FixtureHome home;
    writeFile(home / "Big/huge.bin", 2'000'000);
    writeFile(home / "A/a1.bin", 5000);
    writeFile(home / "A/skipped/x.bin", 5000);
    writeFile(home / "A/skipped-too.bin", 5000);
    fs::create_directory_symlink(home / "Big", home / "A/link-to-big");
    writeFile(home / "B/b1.bin", 5000);
    fs::create_directory_symlink(home / "B", home / "LinkedRoot");

    struct Case
    {
        const char *name;
        std::vector<fs::path> roots;
        std::set<fs::path> excluded;
        std::vector<std::string> expectedNames;
        std::size_t expectedReports;
    };
    // The reports count the visible entries of the roots that exist: four in A (a1.bin,
    // link-to-big, skipped, skipped-too.bin) and one in B, so five together. The slash at the end
    // of an excluded path makes no difference to the match.
    const std::vector<Case> cases{
        {"no root exists", {home / "missing", home / "gone"}, {}, {}, 0},
        {"roots in order, a link entry measured as itself",
         {home / "missing", home / "B", home / "A"},
         {},
         {"b1.bin", "a1.bin", "skipped", "skipped-too.bin"},
         5},
        {"an excluded entry and one below an excluded folder are skipped but counted",
         {home / "A"},
         {home / "A/skipped", home / "A/skipped-too.bin/"},
         {"a1.bin"},
         4},
        {"an excluded root yields nothing but is counted", {home / "A"}, {home / "A"}, {}, 4},
        {"a root that is a link is listed through it", {home / "LinkedRoot"}, {}, {"b1.bin"}, 1},
    };
    for (const auto &c : cases) {
        std::size_t reports = 0;
        const auto items = scanTopLevelChildren(
            c.roots, "downloads", SorrelCore::CleanupRiskLevel::review, "R", c.excluded, never,
            FileManager{}, [&](const SorrelCore::ScanProgress &) { ++reports; });
        std::vector<std::string> names;
        for (const auto &item : items)
            names.push_back(item.displayName);
        EXPECT_EQ(names, c.expectedNames) << c.name;
        EXPECT_EQ(reports, c.expectedReports) << c.name;
        for (const auto &item : items) {
            EXPECT_NE(item.displayName, "link-to-big") << c.name;
            // Paths are named below the root as given, a linked root included.
            EXPECT_NE(std::find(c.roots.begin(), c.roots.end(), item.path.parent_path()),
                      c.roots.end())
                << c.name;
        }
    }
    // A link to a large folder is never reported as that folder's size.
    const auto items = scanTopLevelChildren({home / "A"}, "x", SorrelCore::CleanupRiskLevel::safe,
                                            "R", {}, never, FileManager{}, {});
    // The bound lies well between the files of 5000 bytes and the 2,000,000 bytes behind the link,
    // so rounding to blocks can't affect the result.
    for (const auto &item : items)
        EXPECT_LT(item.sizeBytes, 1'000'000) << item.displayName;
}

TEST(ScanTopLevelChildren, AnUnlistableRootContributesNothing)
{
    FixtureHome home;
    writeFile(home / "A/a.bin", 5000);
    writeFile(home / "B/b.bin", 5000);
    FileManager failing;
    // Replaces this one function and leaves the rest of the FileManager as it is. The empty list
    // stands for a folder that can't be read: a.bin is really there, so its absence from the items
    // comes from the listing. B has to be scanned as usual.
    failing.listDirectory = [&home](const fs::path &folder, bool skipHidden) {
        if (folder == home / "A")
            return std::vector<SorrelPlatform::DirectoryEntry>{};
        return SorrelPlatform::listDirectory(folder, skipHidden);
    };
    const auto items =
        scanTopLevelChildren({home / "A", home / "B"}, "x", SorrelCore::CleanupRiskLevel::safe, "R",
                             {}, never, failing, {});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].displayName, "b.bin");
}

TEST(ScanTopLevelChildren, CancellationFailsAtTheNextEntryButNotAfterTheLast)
{
    FixtureHome home;
    writeFile(home / "R/a/file.bin", 5000);
    writeFile(home / "R/b/file.bin", 5000);
    writeFile(home / "R/c/file.bin", 5000);

    // The query starts answering yes while the named entry is being measured.
    struct Case
    {
        const char *name;
        const char *cancelDuring;
        bool throws;
        std::vector<std::string> items;
    };
    // When the query turns during b, the question for c fails the call. When it turns during c, no
    // entry is left to ask for, so the call returns. c itself is missing from that list, because
    // the query already says yes while its folder is being walked.
    const std::vector<Case> cases{
        {"before the last entry", "b", true, {}},
        {"during the last entry", "c", false, {"a", "b"}},
    };
    for (const auto &c : cases) {
        // One measurement at a time, so that the query turns while that very entry is measured.
        std::atomic<bool> cancelled = false;
        FileManager watching{.measuringThreads = 1};
        // The entry's facts are read as part of measuring it, which makes this a place to turn the
        // query at a known moment. The real facts are still returned, so the measurement is
        // otherwise unchanged.
        watching.fileFacts = [&](const fs::path &path) {
            if (path == home / "R" / c.cancelDuring)
                cancelled = true;
            return SorrelPlatform::fileFacts(path);
        };
        const std::function<bool()> query = [&cancelled] { return cancelled.load(); };
        const auto run = [&] {
            return scanTopLevelChildren({home / "R"}, "x", SorrelCore::CleanupRiskLevel::safe, "R",
                                        {}, query, watching, {});
        };
        if (c.throws) {
            EXPECT_THROW(run(), SorrelCore::ScanCancelledError) << c.name;
        } else {
            std::vector<std::string> names;
            for (const auto &item : run())
                names.push_back(item.displayName);
            EXPECT_EQ(names, c.items) << c.name;
        }
    }
}

// One measuring thread gives the reference, and 2 and 8 threads have to match it in items, order,
// reports and outcome. Entries measured in parallel must therefore still be reported in name
// order.
TEST(ScanTopLevelChildren, GivesTheSameResultsWhateverTheNumberOfMeasuringThreads)
{
    FixtureHome home;
    // Entries hold from 1 to 4 files and the file lengths grow with i, so threads may well finish
    // them out of order. The numbers 100 to 139 are equally long, which makes name order number
    // order.
    for (int i = 0; i < 40; ++i) {
        const auto folder = home / "R" / ("entry-" + std::to_string(100 + i));
        for (int f = 0; f <= i % 4; ++f)
            writeFile(folder / ("f" + std::to_string(f)), 1000 * (i + 1));
    }
    // This entry has i = 20 and thus a single file, f0 (20 % 4 = 0). With that file removed on the
    // next line, just a hidden one is left and the entry measures zero.
    writeFile(home / "R/entry-120/.hidden-only", 1000);
    fs::remove(home / "R/entry-120/f0");

    struct Run
    {
        std::vector<std::pair<std::string, std::int64_t>> items;
        std::vector<SorrelCore::ScanProgress> reports;
        bool threw = false;
    };
    // Here cancelAfter is compared with unitsExamined, so -1 never matches. The reports are kept
    // when the call throws, while the items are filled in after it has returned.
    const auto scan = [&](unsigned threads, std::int64_t cancelAfter) {
        Run run;
        // Atomic, because measuring threads may ask the query while the callback sets the flag.
        std::atomic<bool> cancelled = false;
        try {
            const auto items = scanTopLevelChildren(
                {home / "R"}, "x", SorrelCore::CleanupRiskLevel::safe, "R", {home / "R/entry-105"},
                [&cancelled] { return cancelled.load(); }, FileManager{.measuringThreads = threads},
                [&](const SorrelCore::ScanProgress &p) {
                    run.reports.push_back(p);
                    if (p.unitsExamined == cancelAfter)
                        cancelled = true;
                });
            for (const auto &item : items)
                run.items.emplace_back(item.displayName, item.sizeBytes);
        } catch (const SorrelCore::ScanCancelledError &) {
            run.threw = true;
        }
        return run;
    };
    const auto threadsBefore = threadCount();
    // 10 cancels in the middle of the listing. 39 leaves one entry of the 40 to go, so the
    // cancellation is still noticed.
    for (const std::int64_t cancelAfter : {-1, 10, 39}) {
        const auto one = scan(1, cancelAfter);
        for (const unsigned threads : {2u, 8u}) {
            const auto many = scan(threads, cancelAfter);
            // Every measuring thread has ended when the call returns, a cancelled call too.
            EXPECT_EQ(threadCountOnceEnded(threadsBefore), threadsBefore)
                << threads << " threads, cancel " << cancelAfter;
            EXPECT_EQ(many.items, one.items) << threads << " threads, cancel " << cancelAfter;
            EXPECT_EQ(many.reports, one.reports) << threads << " threads, cancel " << cancelAfter;
            EXPECT_EQ(many.threw, one.threw) << threads << " threads, cancel " << cancelAfter;
        }
        EXPECT_EQ(one.threw, cancelAfter > 0) << cancelAfter;
        // 40 entries less the excluded entry-105 and the empty entry-120 make 38 items. Both are
        // still reported, hence 40 reports. A cancelled run ends after exactly cancelAfter
        // reports, since the next entry throws before it is reported.
        EXPECT_EQ(one.items.size(), cancelAfter > 0 ? 0u : 38u) << cancelAfter;
        EXPECT_EQ(one.reports.size(), cancelAfter > 0 ? std::size_t(cancelAfter) : 40u);
    }
}
