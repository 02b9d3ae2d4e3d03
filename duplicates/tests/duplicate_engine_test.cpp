#include "duplicates/DefaultDuplicateEngine.h"

#include "core/Errors.h"
#include "core/ExclusionMatching.h"
#include "duplicates/FileHasher.h"
#include "duplicates/tests/support/TestTree.h"
#include "testing/StopWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace SorrelDuplicates {
namespace {

using SorrelCore::OperationProgress;
using SorrelTestSupport::patternBytes;
using SorrelTestSupport::TestTree;

// Counts how often each digest step reads a file, through the engine's stored hashers (which
// run on several threads in a large search).
struct ReadLog
{
    std::mutex mutex;
    std::map<std::string, int> partialReads;
    std::map<std::string, int> fullReads;
    std::set<std::string> unreadable; // names whose reads fail

    DefaultDuplicateEngine engine(std::set<std::filesystem::path> excluded = {})
    {
        return DefaultDuplicateEngine(
            [excluded] { return excluded; }, {},
            [this](const std::filesystem::path &file, std::size_t count) {
                const std::lock_guard lock(mutex);
                ++partialReads[file.filename().string()];
                if (unreadable.count(file.filename().string()))
                    throw std::filesystem::filesystem_error("gone", file, {});
                return FileHasher::partialHash(file, count);
            },
            [this](const std::filesystem::path &file, std::stop_token stop) {
                const std::lock_guard lock(mutex);
                ++fullReads[file.filename().string()];
                if (unreadable.count(file.filename().string()))
                    throw std::filesystem::filesystem_error("gone", file, {});
                return FileHasher::fullHash(file, stop);
            });
    }
};

std::vector<std::string> names(const SorrelCore::DuplicateGroup &group)
{
    std::vector<std::string> result;
    for (const auto &item : group.items())
        result.push_back(item.displayName);
    return result;
}

std::vector<std::vector<std::string>>
sortedGroups(const std::vector<SorrelCore::DuplicateGroup> &groups)
{
    std::vector<std::vector<std::string>> result;
    for (const auto &group : groups)
        result.push_back(names(group));
    std::sort(result.begin(), result.end());
    return result;
}

TEST(DuplicateEngineTest, threeCopiesAcrossRootsFormOneConfirmedGroup)
{
    TestTree tree;
    const std::string content = patternBytes(10'000, 1);
    std::string differsLate = content;
    differsLate[5000] ^= 1;
    const auto a = tree.write("Downloads/report.pdf", content);
    const auto b = tree.write("Documents/work/report copy.pdf", content);
    const auto c = tree.write("Desktop/report (1).pdf", content);
    tree.write("Desktop/report-edited.pdf", differsLate);
    TestTree::setModified(a, 2'000'000);
    TestTree::setModified(b, 1'000'000);
    TestTree::setModified(c, 1'000'000);

    ReadLog log;
    const auto groups =
        log.engine().findDuplicates({tree / "Downloads", tree / "Documents", tree / "Desktop"});

    ASSERT_EQ(groups.size(), 1u);
    const auto &group = groups[0];
    EXPECT_EQ(names(group),
              (std::vector<std::string>{"report.pdf", "report copy.pdf", "report (1).pdf"}));
    EXPECT_EQ(group.matchMethod(), SorrelCore::DuplicateMatchMethod::fullContentHash);
    // b and c share the oldest time; b is listed first.
    EXPECT_EQ(group.recommendedKeepID(), group.items()[1].id);
    for (const auto &item : group.items()) {
        EXPECT_EQ(item.reason, "Duplicate \u2014 3 identical copies found");
        EXPECT_EQ(item.categoryID, "duplicate-files");
        EXPECT_EQ(item.riskLevel, SorrelCore::CleanupRiskLevel::review);
        EXPECT_EQ(item.sizeBytes, 10'000);
        EXPECT_TRUE(item.lastModifiedAt.has_value());
        EXPECT_FALSE(item.relatedBundleID || item.lastOpenedAt);
        EXPECT_TRUE(item.path.is_absolute());
    }
    EXPECT_EQ(log.fullReads["report-edited.pdf"], 1);
}

TEST(DuplicateEngineTest, eachStageReadsOnlyWhatTheStageBeforeLetThrough)
{
    const std::string head = patternBytes(4096, 2);
    struct Case
    {
        const char *name;
        std::map<std::string, std::string> files;
        std::vector<std::vector<std::string>> groups;
        std::map<std::string, int> fullReads; // files not named are never read fully
        std::int64_t partialTotal;            // T1; 0 when the stage never reports
        std::int64_t fullTotal;               // T2; 0 when the stage never reports
    };
    const std::vector<Case> cases{
        {"no two files of equal size: nothing is opened",
         {{"a", "1"}, {"b", "22"}, {"c", "333"}},
         {},
         {},
         0,
         0},
        {"equal size, differing within the first 4 KiB: never read fully",
         {{"a", patternBytes(5000, 3)}, {"b", patternBytes(5000, 4)}},
         {},
         {},
         2,
         0},
        {"equal size, differing after 4 KiB: both read fully, no group",
         {{"a", head + std::string(904, 'a')}, {"b", head + std::string(904, 'b')}},
         {},
         {{"a", 1}, {"b", 1}},
         2,
         2},
        {"two sizes sharing the first 4 KiB share one partial list, but never a group",
         {{"a5", head + std::string(904, 'x')},
          {"b5", head + std::string(904, 'x')},
          {"c6", head + std::string(1904, 'x')},
          {"d6", head + std::string(1904, 'y')}},
         {{"a5", "b5"}},
         {{"a5", 1}, {"b5", 1}, {"c6", 1}, {"d6", 1}},
         4,
         4},
        {"small copies are confirmed by their partial digest alone",
         {{"a", "same bytes"}, {"b", "same bytes"}, {"c", "diff bytes"}},
         {{"a", "b"}},
         {},
         3,
         2},
    };
    for (const auto &c : cases) {
        TestTree tree;
        for (const auto &[name, bytes] : c.files)
            tree.write(name, bytes);
        ReadLog log;
        std::vector<OperationProgress> reports;
        const auto groups = log.engine().findDuplicates(
            {tree.root()}, [&](const OperationProgress &p) { reports.push_back(p); });

        EXPECT_EQ(sortedGroups(groups), c.groups) << c.name;
        EXPECT_EQ(log.fullReads, c.fullReads) << c.name;
        if (c.partialTotal == 0) {
            EXPECT_TRUE(log.partialReads.empty()) << c.name;
        }
        // The engine's own hashers, which fingerprint the partial stage's bytes before
        // digesting any, give the same groups and the same reports.
        std::vector<OperationProgress> ownReports;
        EXPECT_EQ(sortedGroups(DefaultDuplicateEngine().findDuplicates(
                      {tree.root()}, [&](const OperationProgress &p) { ownReports.push_back(p); })),
                  c.groups)
            << c.name;
        EXPECT_EQ(ownReports, reports) << c.name;

        // Listing reports without a total, then each stage counts from 1 to its own total.
        const auto listed = static_cast<std::int64_t>(c.files.size());
        std::vector<OperationProgress> expected;
        for (std::int64_t i = 1; i <= listed; ++i)
            expected.push_back({i, std::nullopt, {}});
        for (const std::int64_t total : {c.partialTotal, c.fullTotal}) {
            for (std::int64_t i = 1; i <= total; ++i)
                expected.push_back({i, total, {}});
        }
        ASSERT_EQ(reports.size(), expected.size()) << c.name;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].unitsCompleted, expected[i].unitsCompleted) << c.name << " #" << i;
            EXPECT_EQ(reports[i].totalUnits, expected[i].totalUnits) << c.name << " #" << i;
            EXPECT_TRUE(reports[i].currentItemLabel.has_value()) << c.name << " #" << i;
        }
    }
}

TEST(DuplicateEngineTest, filesTheListingMustPassOverNeverJoinAGroup)
{
    TestTree tree;
    const std::string content = patternBytes(6000, 5);
    const auto original = tree.write("Documents/original.txt", content);
    tree.write("Documents/.hidden-copy.txt", content);
    tree.write("Documents/.git/objects/copy", content);
    tree.write("Documents/Tool.app/Contents/copy", content);
    tree.write("Documents/Library.photoslibrary/copy", content);
    tree.write("Documents/Single.bundle", content); // a file with a package's extension
    tree.write("Documents/excluded/copy", content);
    tree.write("Documents/excluded-not/kept copy", content);
    const auto cloud = tree.write("Documents/cloud copy", content);
    tree.write("Documents/empty-1", "");
    tree.write("Documents/empty-2", "");
    std::filesystem::create_symlink(original, tree / "Documents/link to original");
    std::filesystem::create_directories(tree / "Documents/a-folder");
    const bool cloudMarked =
        TestTree::setUserAttribute(cloud, SorrelCore::cloudStatusAttribute, "notDownloaded");

    ReadLog log;
    const auto groups =
        log.engine({tree / "Documents/excluded"}).findDuplicates({tree / "Documents"});

    ASSERT_EQ(groups.size(), 1u);
    // A folder's own files come before what lies in its subfolders.
    std::vector<std::string> expected{"original.txt", "kept copy"};
    if (!cloudMarked)
        expected.insert(expected.begin(), "cloud copy");
    EXPECT_EQ(names(groups[0]), expected);
}

TEST(DuplicateEngineTest, aFileThatCannotBeReadDropsOutOfItsGroup)
{
    struct Case
    {
        const char *name;
        std::set<std::string> unreadable;
        std::size_t copies;
        std::vector<std::vector<std::string>> groups;
    };
    const std::vector<Case> cases{
        {"one of three unreadable fully", {"b"}, 3, {{"a", "c"}}},
        {"one of two unreadable leaves no group", {"a"}, 2, {}},
    };
    for (const auto &c : cases) {
        TestTree tree;
        const std::string content = patternBytes(9000, 6);
        for (std::size_t i = 0; i < c.copies; ++i)
            tree.write(std::string(1, static_cast<char>('a' + i)), content);
        ReadLog log;
        log.unreadable = c.unreadable;
        std::int64_t lastUnits = 0;
        std::optional<std::int64_t> lastTotal;
        const auto groups =
            log.engine().findDuplicates({tree.root()}, [&](const OperationProgress &p) {
                lastUnits = p.unitsCompleted;
                lastTotal = p.totalUnits;
            });
        EXPECT_EQ(sortedGroups(groups), c.groups) << c.name;
        // The unreadable file still counted its unit, so the last stage reached its total.
        if (lastTotal) {
            EXPECT_EQ(lastUnits, *lastTotal) << c.name;
        }
    }
}

TEST(DuplicateEngineTest, cancellationStopsAtTheFirstBucketAfterACompleteListing)
{
    struct Case
    {
        const char *name;
        std::map<std::string, std::string> files;
        bool throws;
    };
    const std::vector<Case> cases{
        {"a bucket to hash", {{"a", "copy"}, {"b", "copy"}, {"c", "other!"}}, true},
        {"no bucket of two", {{"a", "1"}, {"b", "22"}}, false},
        {"fewer than two candidates", {{"a", "1"}}, false},
    };
    for (const auto &c : cases) {
        TestTree tree;
        for (const auto &[name, bytes] : c.files)
            tree.write(name, bytes);
        std::stop_source source;
        source.request_stop();
        ReadLog log;
        std::int64_t listed = 0;
        const auto run = [&] {
            return log.engine().findDuplicates(
                {tree.root()},
                [&](const OperationProgress &p) {
                    if (!p.totalUnits)
                        listed = p.unitsCompleted;
                },
                source.get_token());
        };
        if (c.throws)
            EXPECT_THROW(run(), SorrelCore::CancellationError) << c.name;
        else
            EXPECT_TRUE(run().empty()) << c.name;
        EXPECT_EQ(listed, static_cast<std::int64_t>(c.files.size())) << c.name;
        EXPECT_TRUE(log.partialReads.empty()) << c.name;
    }
}

TEST(DuplicateEngineTest, aLargeSearchKeepsStageOrderWhileReadingAhead)
{
    // Enough files for the digests to be computed on worker threads: 60 pairs of copies of
    // equal size (so every file is read in both stages), one of them unreadable, and a
    // cancellation that must still stop the search at the first list.
    TestTree tree;
    for (int i = 0; i < 60; ++i) {
        const std::string content = patternBytes(5000, 100 + i);
        tree.write("a/" + std::to_string(100 + i), content);
        tree.write("b/" + std::to_string(100 + i), content);
    }
    ReadLog log;
    log.unreadable = {"130"};
    std::vector<OperationProgress> reports;
    const auto groups = log.engine().findDuplicates(
        {tree.root()}, [&](const OperationProgress &p) { reports.push_back(p); });
    EXPECT_EQ(groups.size(), 59u);
    for (const auto &group : groups) {
        ASSERT_EQ(group.items().size(), 2u);
        EXPECT_EQ(group.items()[0].path.parent_path().filename(), "a");
        EXPECT_EQ(group.items()[0].displayName, group.items()[1].displayName);
    }
    // Each stage counts 1, 2, 3 … in order: 120 listed, 120 partial, 118 full.
    std::vector<std::int64_t> expected;
    for (const std::int64_t total : {120, 120, 118}) {
        for (std::int64_t i = 1; i <= total; ++i)
            expected.push_back(i);
    }
    std::vector<std::int64_t> seen;
    for (const auto &report : reports)
        seen.push_back(report.unitsCompleted);
    EXPECT_EQ(seen, expected);

    std::stop_source source;
    source.request_stop();
    EXPECT_THROW(log.engine().findDuplicates({tree.root()}, {}, source.get_token()),
                 SorrelCore::CancellationError);

    // The engine's own hashers on worker threads: each pair once, both stages whole, with
    // equal-size files beside the pairs that share no bytes with another and so drop out
    // after their fingerprint.
    for (int i = 0; i < 40; ++i)
        tree.write("c/" + std::to_string(200 + i), patternBytes(5000, 200 + i));
    std::vector<std::int64_t> totals;
    const auto own =
        DefaultDuplicateEngine().findDuplicates({tree.root()}, [&](const OperationProgress &p) {
            if (p.unitsCompleted == 1)
                totals.push_back(p.totalUnits.value_or(0));
        });
    EXPECT_EQ(own.size(), 60u);
    EXPECT_EQ(totals, (std::vector<std::int64_t>{0, 160, 120}));
}

TEST(DuplicateEngineTest, aStopDuringAStageEndsTheSearchAtTheNextListWithNoReadLeftRunning)
{
    // 40 buckets of two files of distinct sizes, enough for the partial digests to be read
    // ahead on worker threads. A read of a bucket past the last one reported runs until the
    // stop comes, so the reads made ahead are still running when the search ends.
    TestTree tree;
    for (int i = 0; i < 40; ++i) {
        tree.write("a/" + std::to_string(100 + i), patternBytes(100 + i, 200 + i));
        tree.write("b/" + std::to_string(100 + i), patternBytes(100 + i, 300 + i));
    }
    // Buckets are read smallest first; the files of bucket k are named 100 + k.
    const auto bucketOf = [](const std::filesystem::path &file) {
        return std::stoi(file.filename().string()) - 100;
    };
    struct Case
    {
        const char *name;
        std::int64_t stopAt;       // the partial-stage unit after which the stop comes
        std::int64_t lastReported; // the last partial-stage unit reported
    };
    const std::vector<Case> cases{
        {"stop after the first file of the first bucket", 1, 2},
        {"stop after the first file of the fifth bucket", 9, 10},
        {"stop at the end of the fifth bucket", 10, 10},
        {"stop after the first file of the next-to-last bucket", 77, 78},
    };
    // Kept to the end of the test, so that a read started after its search returned would
    // still be counted while the later searches run.
    struct Run
    {
        std::stop_source source;
        std::atomic<int> reading{0};
        std::atomic<int> reads{0};
        int readsAtReturn = 0;
    };
    std::list<Run> runs;
    for (const auto &c : cases) {
        Run &run = runs.emplace_back();
        const auto slowHash = [&run, &c, bucketOf](const std::filesystem::path &file,
                                                   std::size_t count) {
            ++run.reading;
            ++run.reads;
            if (bucketOf(file) > (c.lastReported - 1) / 2)
                SorrelTesting::waitForStop(run.source.get_token());
            auto digest = FileHasher::partialHash(file, count);
            --run.reading;
            return digest;
        };
        const DefaultDuplicateEngine engine({}, {}, slowHash);
        std::vector<std::int64_t> partialUnits;
        EXPECT_THROW(engine.findDuplicates(
                         {tree.root()},
                         [&](const OperationProgress &p) {
                             if (!p.totalUnits)
                                 return;
                             partialUnits.push_back(p.unitsCompleted);
                             if (p.unitsCompleted == c.stopAt)
                                 run.source.request_stop();
                         },
                         run.source.get_token()),
                     SorrelCore::CancellationError)
            << c.name;
        // Every read had ended when the search returned.
        EXPECT_EQ(run.reading.load(), 0) << c.name;
        run.readsAtReturn = run.reads.load();
        std::vector<std::int64_t> expected(static_cast<std::size_t>(c.lastReported));
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(partialUnits, expected) << c.name;
    }
    // And none started afterwards.
    auto run = runs.begin();
    for (const auto &c : cases) {
        EXPECT_EQ(run->reads.load(), run->readsAtReturn) << c.name;
        ++run;
    }
}

TEST(DuplicateEngineTest, aStopDuringAWholeFileReadEndsTheSearchWithoutReadingOn)
{
    // Two large copies that reach the full stage. The stop comes as the first whole-file read
    // begins: that read must end at its next block and the search with it, not read both
    // files to their ends and report them as a group.
    TestTree tree;
    for (const char *name : {"a.img", "b.img"}) {
        const auto file = tree.write(name, "");
        std::filesystem::resize_file(file, 256 * 1024 * 1024);
    }
    std::stop_source source;
    int fullReads = 0;
    bool cancelledRead = false;
    const DefaultDuplicateEngine engine(
        {}, {}, {}, [&](const std::filesystem::path &file, std::stop_token stop) {
            ++fullReads;
            source.request_stop();
            try {
                return FileHasher::fullHash(file, stop);
            } catch (const SorrelCore::CancellationError &) {
                cancelledRead = true;
                throw;
            }
        });
    EXPECT_THROW(engine.findDuplicates({tree.root()}, {}, source.get_token()),
                 SorrelCore::CancellationError);
    EXPECT_TRUE(cancelledRead);
    EXPECT_EQ(fullReads, 1);
}

TEST(DuplicateEngineTest, overlappingRootsNeverPairAFileWithItself)
{
    TestTree tree;
    tree.write("Documents/inner/a", "content");
    tree.write("Documents/b", "content");
    tree.write("Documents/inner/lonely", "unique content");
    ReadLog log;
    const auto groups = log.engine().findDuplicates(
        {tree / "Documents", tree / "Documents/inner", tree / "Documents/./inner/"});
    EXPECT_EQ(sortedGroups(groups), (std::vector<std::vector<std::string>>{{"b", "a"}}));
}

// Names of one file (hard links) were grouped as copies of each other, so removing one was
// counted as space freed that stays taken.
TEST(DuplicateEngineTest, namesOfOneFileAreOneCandidateUnderItsFirstName)
{
    TestTree tree;
    const std::string content = patternBytes(6'000, 7);
    const auto a = tree.write("Documents/a.bin", content);
    std::filesystem::create_hard_link(a, tree / "Documents/b.bin");
    std::filesystem::create_directories(tree / "Documents/sub");
    std::filesystem::create_hard_link(a, tree / "Documents/sub/c.bin");
    tree.write("Documents/real copy.bin", content);
    // Across two roots searched together: a name in each, one alone and one with a copy.
    std::filesystem::create_directories(tree / "Desktop");
    const auto alone = tree.write("Documents/alone.bin", patternBytes(7'000, 8));
    std::filesystem::create_hard_link(alone, tree / "Desktop/alone link.bin");
    const auto paired = tree.write("Documents/paired.bin", patternBytes(8'000, 9));
    std::filesystem::create_hard_link(paired, tree / "Desktop/paired link.bin");
    tree.write("Desktop/paired copy.bin", patternBytes(8'000, 9));

    ReadLog log;
    const auto groups = log.engine().findDuplicates({tree / "Documents", tree / "Desktop"});
    EXPECT_EQ(sortedGroups(groups),
              (std::vector<std::vector<std::string>>{{"a.bin", "real copy.bin"},
                                                     {"paired.bin", "paired copy.bin"}}));
    for (const auto &group : groups) {
        for (const auto &item : group.items())
            EXPECT_EQ(item.reason, "Duplicate \u2014 2 identical copies found") << item.path;
    }
    // The names left out are never read: one file is read once.
    EXPECT_EQ(log.partialReads.count("b.bin") + log.partialReads.count("c.bin") +
                  log.partialReads.count("alone link.bin") +
                  log.partialReads.count("paired link.bin"),
              0u);
}

} // namespace
} // namespace SorrelDuplicates
