#include "photos/DefaultPhotoSimilarityEngine.h"

#include "core/Errors.h"
#include "photos/ScreenshotMarker.h"

#include "duplicates/tests/support/TestTree.h"
#include "photos/tests/support/SyntheticPhotos.h"
#include "testing/StopWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <list>
#include <map>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace SorrelPhotos {
namespace {

using namespace SorrelTestSupport;
using SorrelCore::OperationProgress;
using SorrelCore::PhotoMatchType;

struct GroupView
{
    PhotoMatchType type;
    std::vector<std::string> names;
    std::string keep;
    std::string reason;
    friend bool operator<(const GroupView &a, const GroupView &b) { return a.names < b.names; }
};

std::vector<GroupView> view(const std::vector<SorrelCore::PhotoSimilarityGroup> &groups)
{
    std::vector<GroupView> views;
    for (const auto &group : groups) {
        GroupView v{group.matchType(), {}, {}, group.items().front().reason};
        for (const auto &item : group.items()) {
            v.names.push_back(item.displayName);
            if (item.id == group.recommendedKeepID())
                v.keep = item.displayName;
            EXPECT_EQ(item.reason, v.reason);
            EXPECT_EQ(item.categoryID, "duplicate-photos");
            EXPECT_EQ(item.riskLevel, SorrelCore::CleanupRiskLevel::review);
        }
        views.push_back(v);
    }
    return views;
}

TEST(PhotoEngineTest, exactCopiesThenLookAlikesWithTheirTypesAndReasons)
{
    TestTree tree;
    const QImage scene = drawScene(11);
    const QByteArray copy = jpegBytes(drawScene(12), 90);
    const auto pictures = tree / "Pictures";
    writeBytes(pictures / "copy-a.jpg", copy);
    writeBytes(pictures / "trip/copy-b.JPG", copy);
    writeBytes(pictures / "trip/copy-c.HEIC", copy); // a photo by its name; the bytes are equal
    writeBytes(pictures / "empty-a.png", "");
    writeBytes(pictures / "empty-b.png", "");
    writeBytes(pictures / "look-95.jpg", jpegBytes(scene, 95));
    writeBytes(pictures / "look-70.jpg", jpegBytes(scene, 70));
    // Without EXIF dates, files written a moment apart would count as a burst.
    TestTree::setModified(pictures / "look-95.jpg", 1'000'000);
    TestTree::setModified(pictures / "look-70.jpg", 2'000'000);
    writeBytes(pictures / "unrelated.jpg", jpegBytes(drawScene(13), 90));
    const QImage burstScene = drawScene(14);
    for (int second = 0; second < 3; ++second)
        writeBytes(
            pictures / ("burst-" + std::to_string(second) + ".jpg"),
            jpegBytes(burstScene, 80 + second,
                      exifPayload({"2024:05:01 10:00:0" + std::to_string(second), {}, {}, {}})));
    // Never considered: other formats, packages, excluded folders, hidden files.
    writeBytes(pictures / "c.webp", copy);
    writeBytes(pictures / "d.raw", copy);
    writeBytes(pictures / "x.photoslibrary/copy.jpg", copy);
    writeBytes(pictures / "excluded/copy.jpg", copy);
    writeBytes(pictures / ".hidden.jpg", copy);

    std::vector<OperationProgress> reports;
    const DefaultPhotoSimilarityEngine engine(
        [&] { return std::set<std::filesystem::path>{pictures / "excluded"}; });
    const auto groups = engine.findSimilarPhotos(
        {pictures}, [&](const OperationProgress &p) { reports.push_back(p); });

    auto views = view(groups);
    // Exact groups come first.
    ASSERT_EQ(views.size(), 4u);
    std::sort(views.begin(), views.begin() + 2);
    std::sort(views.begin() + 2, views.end());
    EXPECT_EQ(views[0].names,
              (std::vector<std::string>{"copy-a.jpg", "copy-b.JPG", "copy-c.HEIC"}));
    EXPECT_EQ(views[0].type, PhotoMatchType::exactDuplicate);
    EXPECT_EQ(views[0].reason, "Exact duplicate \u2014 3 identical copies");
    EXPECT_EQ(views[0].keep, "copy-a.jpg");
    EXPECT_EQ(views[1].names, (std::vector<std::string>{"empty-a.png", "empty-b.png"}));
    EXPECT_EQ(views[1].type, PhotoMatchType::exactDuplicate);
    EXPECT_EQ(views[2].names,
              (std::vector<std::string>{"burst-0.jpg", "burst-1.jpg", "burst-2.jpg"}));
    EXPECT_EQ(views[2].type, PhotoMatchType::burst);
    EXPECT_EQ(views[2].reason, "Part of 3-photo burst");
    EXPECT_EQ(views[3].names, (std::vector<std::string>{"look-70.jpg", "look-95.jpg"}));
    EXPECT_EQ(views[3].type, PhotoMatchType::similar);
    EXPECT_EQ(views[3].reason, "Visually similar to 1 other photo");

    // Listing: 11 photos without a total; exact stage: the 5 photos sharing a size; similarity
    // stage: the 6 others, then their 15 pairs without a label.
    std::map<std::optional<std::int64_t>, std::int64_t> lastByTotal;
    for (const auto &report : reports)
        lastByTotal[report.totalUnits] = report.unitsCompleted;
    EXPECT_EQ(lastByTotal[std::nullopt], 11);
    EXPECT_EQ(lastByTotal[5], 5);
    EXPECT_EQ(lastByTotal[6], 6);
    EXPECT_EQ(lastByTotal[15], 15);
    EXPECT_FALSE(reports.back().currentItemLabel.has_value());
}

TEST(PhotoEngineTest, markedExactCopiesAreScreenshotsOnlyWhenAllAreMarked)
{
    TestTree tree;
    const QByteArray shot = pngBytes(drawScene(21, 120, 80));
    const auto a = tree / "Screenshot 1.png";
    const auto b = tree / "Screenshot 1 copy.png";
    writeBytes(a, shot);
    writeBytes(b, shot);
    if (!TestTree::setUserAttribute(a, screenshotMarkerAttribute, ""))
        GTEST_SKIP() << "no extended attributes on this file system";
    const DefaultPhotoSimilarityEngine engine;
    EXPECT_EQ(engine.findSimilarPhotos({tree.root()}).at(0).matchType(),
              PhotoMatchType::exactDuplicate);
    TestTree::setUserAttribute(b, screenshotMarkerAttribute, "1");
    const auto groups = engine.findSimilarPhotos({tree.root()});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].matchType(), PhotoMatchType::screenshot);
    EXPECT_EQ(groups[0].items()[0].reason, "Exact duplicate \u2014 2 identical copies");
}

// Prints that carry only a hash of the photo's name, so that the distances can be set per
// pair of names. Read-only once made, so safe on the engine's worker threads.
PhotoAnalysis byName(const std::vector<std::string> &files,
                     std::map<std::pair<std::string, std::string>, float> distances,
                     std::map<std::string, double> scores = {})
{
    std::map<std::uint64_t, std::string> names;
    for (const auto &file : files)
        names[std::hash<std::string>{}(file)] = file;
    PhotoAnalysis analysis;
    analysis.featurePrintStep = [](const std::filesystem::path &file) {
        const std::string name = file.filename().string();
        if (name.starts_with("broken"))
            throw std::runtime_error("cannot decode");
        FeaturePrint print;
        print.hash = std::hash<std::string>{}(name);
        return print;
    };
    analysis.distanceStep = [names, distances](const FeaturePrint &a, const FeaturePrint &b) {
        const auto it = distances.find({names.at(a.hash), names.at(b.hash)});
        if (it == distances.end())
            return 0.9f;
        if (std::isinf(it->second))
            throw std::runtime_error("no distance");
        return it->second;
    };
    analysis.blurScoreStep = [scores](const std::filesystem::path &file) -> std::optional<double> {
        const auto it = scores.find(file.filename().string());
        if (it == scores.end())
            return std::nullopt;
        return it->second;
    };
    return analysis;
}

TEST(PhotoEngineTest, lookAlikesJoinTransitivelyAndOnlyBelowTheThreshold)
{
    const float nan = std::nanf("");
    const float fails = INFINITY;
    struct Case
    {
        const char *name;
        std::vector<std::string> files;
        std::map<std::pair<std::string, std::string>, float> distances;
        std::vector<std::vector<std::string>> groups;
        std::string reason; // of the first group
    };
    const std::vector<Case> cases{
        {"A-B and B-C close, A-C far: one group of three",
         {"a.jpg", "b.jpg", "c.jpg"},
         {{{"a.jpg", "b.jpg"}, 0.2f}, {{"b.jpg", "c.jpg"}, 0.2f}, {{"a.jpg", "c.jpg"}, 0.9f}},
         {{"a.jpg", "b.jpg", "c.jpg"}},
         "Visually similar to 2 other photos"},
        {"a distance of exactly the threshold does not join",
         {"a.jpg", "b.jpg"},
         {{{"a.jpg", "b.jpg"}, 0.3f}},
         {},
         ""},
        {"a distance that is not a number does not join",
         {"a.jpg", "b.jpg"},
         {{{"a.jpg", "b.jpg"}, nan}},
         {},
         ""},
        {"a distance that cannot be computed does not join",
         {"a.jpg", "b.jpg"},
         {{{"a.jpg", "b.jpg"}, fails}},
         {},
         ""},
        {"a photo without a print is in no group",
         {"a.jpg", "broken.jpg", "c.jpg"},
         {{{"a.jpg", "c.jpg"}, 0.1f}},
         {{"a.jpg", "c.jpg"}},
         "Visually similar to 1 other photo"},
    };
    for (const auto &c : cases) {
        TestTree tree;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            // Sizes differ, so no exact group; times lie far apart, so no burst.
            const auto file = tree.write(c.files[i], std::string(i + 1, 'x'));
            TestTree::setModified(file, 1'000'000 * static_cast<std::int64_t>(i + 1));
        }
        std::int64_t printsDone = 0;
        const DefaultPhotoSimilarityEngine engine({}, 0.3f, byName(c.files, c.distances));
        const auto groups =
            engine.findSimilarPhotos({tree.root()}, [&](const OperationProgress &p) {
                if (p.totalUnits == static_cast<std::int64_t>(c.files.size()) && p.currentItemLabel)
                    printsDone = p.unitsCompleted;
            });
        auto views = view(groups);
        std::sort(views.begin(), views.end());
        std::vector<std::vector<std::string>> names;
        for (const auto &v : views)
            names.push_back(v.names);
        EXPECT_EQ(names, c.groups) << c.name;
        if (!views.empty()) {
            EXPECT_EQ(views[0].reason, c.reason) << c.name;
        }
        EXPECT_EQ(printsDone, static_cast<std::int64_t>(c.files.size())) << c.name;
    }
}

TEST(PhotoEngineTest, keeperIsTheSharpestElseTheLargestElseTheFirst)
{
    struct Case
    {
        const char *name;
        std::map<std::string, double> scores;
        std::vector<std::size_t> sizes; // of a.jpg, b.jpg, c.jpg
        std::string keep;
    };
    const std::vector<Case> cases{
        {"the sharpest", {{"a.jpg", 10}, {"b.jpg", 30}, {"c.jpg", 20}}, {3, 1, 2}, "b.jpg"},
        {"equal sharpness: the earlier",
         {{"a.jpg", 5}, {"b.jpg", 30}, {"c.jpg", 30}},
         {1, 2, 3},
         "b.jpg"},
        {"only scored members count", {{"c.jpg", 0}}, {9, 8, 1}, "c.jpg"},
        {"none scored: the largest", {}, {1, 3, 2}, "b.jpg"},
        {"none scored, equal sizes: the earlier", {}, {2, 3, 3}, "b.jpg"},
    };
    for (const auto &c : cases) {
        TestTree tree;
        const std::vector<std::string> files{"a.jpg", "b.jpg", "c.jpg"};
        for (std::size_t i = 0; i < files.size(); ++i)
            tree.write(files[i], std::string(c.sizes[i] * 10, static_cast<char>('a' + i)));
        const DefaultPhotoSimilarityEngine engine({}, 0.3f,
                                                  byName(files,
                                                         {{{"a.jpg", "b.jpg"}, 0.1f},
                                                          {{"a.jpg", "c.jpg"}, 0.1f},
                                                          {{"b.jpg", "c.jpg"}, 0.1f}},
                                                         c.scores));
        const auto views = view(engine.findSimilarPhotos({tree.root()}));
        ASSERT_EQ(views.size(), 1u) << c.name;
        EXPECT_EQ(views[0].keep, c.keep) << c.name;
    }
}

TEST(PhotoEngineTest, aLargeSearchKeepsPhotoOrderWhileMakingPrintsAhead)
{
    // Enough photos for the prints to be made on worker threads: 20 look-alike pairs, 3
    // photos without a print, and reports that must still come in photo order.
    TestTree tree;
    std::vector<std::string> files;
    std::map<std::pair<std::string, std::string>, float> distances;
    for (int pair = 0; pair < 20; ++pair) {
        const std::string a = "p" + std::to_string(100 + pair) + "-a.jpg";
        const std::string b = "p" + std::to_string(100 + pair) + "-b.jpg";
        files.insert(files.end(), {a, b});
        distances[{a, b}] = 0.1f;
    }
    for (const char *broken : {"broken-1.jpg", "broken-2.jpg", "broken-3.jpg"})
        files.push_back(broken);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto file = tree.write(files[i], std::string(i + 1, 'x'));
        TestTree::setModified(file, 1'000'000 * static_cast<std::int64_t>(i + 1));
    }
    std::vector<std::int64_t> printUnits;
    const DefaultPhotoSimilarityEngine engine({}, 0.3f, byName(files, distances));
    const auto groups = engine.findSimilarPhotos({tree.root()}, [&](const OperationProgress &p) {
        if (p.totalUnits == 43 && p.currentItemLabel)
            printUnits.push_back(p.unitsCompleted);
    });
    ASSERT_EQ(groups.size(), 20u);
    for (const auto &group : groups) {
        ASSERT_EQ(group.items().size(), 2u);
        EXPECT_EQ(group.items()[0].displayName.substr(0, 4),
                  group.items()[1].displayName.substr(0, 4));
    }
    std::vector<std::int64_t> expected(43);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(printUnits, expected);
}

// `count` photos of sizes 1, 2, 3 … (so no exact stage); their names, in order.
std::vector<std::string> photosOfDistinctSizes(const TestTree &tree, int count)
{
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        files.push_back("p" + std::to_string(100 + i) + ".jpg");
        tree.write(files.back(), std::string(static_cast<std::size_t>(i) + 1, 'x'));
    }
    return files;
}

TEST(PhotoEngineTest, aStopDuringThePrintsEndsTheSearchBeforeTheNextPrint)
{
    // 40 photos of distinct sizes (so no exact stage), enough for the prints to be made ahead
    // on worker threads. A print past the stop runs until the stop comes, so the prints made
    // ahead are still running when the search ends.
    TestTree tree;
    const std::vector<std::string> files = photosOfDistinctSizes(tree, 40);
    std::map<std::string, std::int64_t> unitOf; // the print unit that reports each photo
    DefaultPhotoSimilarityEngine({}, 0.3f, byName(files, {}))
        .findSimilarPhotos({tree.root()}, [&](const OperationProgress &p) {
            if (p.totalUnits == 40 && p.currentItemLabel)
                unitOf[*p.currentItemLabel] = p.unitsCompleted;
        });
    ASSERT_EQ(unitOf.size(), files.size());

    struct Case
    {
        const char *name;
        std::int64_t stopAt; // the print unit after which the stop comes, the last reported
    };
    const std::vector<Case> cases{
        {"stop after the first print", 1}, {"stop midway", 17}, {"stop before the last print", 39}};
    // Kept to the end of the test, so that a print started after its search returned would
    // still be counted while the later searches run.
    struct Run
    {
        std::stop_source source;
        std::atomic<int> printing{0};
        std::atomic<int> printsMade{0};
        int madeAtReturn = 0;
    };
    std::list<Run> runs;
    for (const auto &c : cases) {
        Run &run = runs.emplace_back();
        PhotoAnalysis analysis = byName(files, {});
        analysis.featurePrintStep = [&run, &c, &unitOf, step = analysis.featurePrintStep](
                                        const std::filesystem::path &file) {
            ++run.printing;
            ++run.printsMade;
            if (unitOf.at(file.filename().string()) > c.stopAt)
                SorrelTesting::waitForStop(run.source.get_token());
            const FeaturePrint print = step(file);
            --run.printing;
            return print;
        };
        const DefaultPhotoSimilarityEngine engine({}, 0.3f, analysis);
        std::vector<std::int64_t> printUnits;
        EXPECT_THROW(engine.findSimilarPhotos(
                         {tree.root()},
                         [&](const OperationProgress &p) {
                             if (p.totalUnits != 40 || !p.currentItemLabel)
                                 return;
                             printUnits.push_back(p.unitsCompleted);
                             if (p.unitsCompleted == c.stopAt)
                                 run.source.request_stop();
                         },
                         run.source.get_token()),
                     SorrelCore::CancellationError)
            << c.name;
        // Every print had ended when the search returned.
        EXPECT_EQ(run.printing.load(), 0) << c.name;
        run.madeAtReturn = run.printsMade.load();
        std::vector<std::int64_t> expected(static_cast<std::size_t>(c.stopAt));
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(printUnits, expected) << c.name;
    }
    // And none started afterwards.
    auto run = runs.begin();
    for (const auto &c : cases) {
        EXPECT_EQ(run->printsMade.load(), run->madeAtReturn) << c.name;
        ++run;
    }
}

TEST(PhotoEngineTest, aStopDuringTheComparisonsEndsTheSearchAtTheNextRow)
{
    // 40 photos of distinct sizes give 780 pairs in rows of 39, 38, 37 … The stop comes in
    // the middle of the second row (pairs 40 to 77): the rest of that row is compared, and
    // the search ends before the third.
    TestTree tree;
    const std::vector<std::string> files = photosOfDistinctSizes(tree, 40);
    std::stop_source source;
    int compared = 0;
    PhotoAnalysis analysis = byName(files, {});
    analysis.distanceStep = [&, step = analysis.distanceStep](const FeaturePrint &a,
                                                              const FeaturePrint &b) {
        if (++compared == 50)
            source.request_stop();
        return step(a, b);
    };
    const DefaultPhotoSimilarityEngine engine({}, 0.3f, analysis);
    EXPECT_THROW(engine.findSimilarPhotos({tree.root()}, {}, source.get_token()),
                 SorrelCore::CancellationError);
    EXPECT_EQ(compared, 77);
}

TEST(PhotoEngineTest, theSharperOfTwoRealCopiesIsKept)
{
    TestTree tree;
    const QImage scene = drawScene(31);
    writeBytes(tree / "a-soft.jpg", jpegBytes(blurred(scene, 1), 92));
    writeBytes(tree / "b-sharp.jpg", jpegBytes(scene, 92));
    const auto views = view(DefaultPhotoSimilarityEngine().findSimilarPhotos({tree.root()}));
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].keep, "b-sharp.jpg");
}

TEST(PhotoEngineTest, cancellationIsTestedAtEachStageButNotDuringTheListing)
{
    struct Case
    {
        const char *name;
        std::vector<std::pair<std::string, std::string>> files;
        bool throws;
    };
    const std::vector<Case> cases{
        {"a size list to hash", {{"a.jpg", "same"}, {"b.jpg", "same"}}, true},
        {"no size list: between the stages", {{"a.jpg", "1"}, {"b.jpg", "22"}}, true},
        {"fewer than two photos", {{"a.jpg", "1"}}, false},
    };
    for (const auto &c : cases) {
        TestTree tree;
        for (const auto &[name, bytes] : c.files)
            tree.write(name, bytes);
        std::stop_source source;
        source.request_stop();
        std::int64_t listed = 0;
        const auto run = [&] {
            return DefaultPhotoSimilarityEngine().findSimilarPhotos(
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
    }
}

// Names of one photo (hard links) formed an exact group, and a look-alike group when no real
// copy was there.
TEST(PhotoEngineTest, namesOfOnePhotoAreOneCandidate)
{
    TestTree tree;
    const std::vector<std::string> files{"a.jpg", "b.jpg", "real copy.jpg", "d.jpg", "e.jpg"};
    const auto a = tree.write("Pictures/a.jpg", "same bytes");
    std::filesystem::create_hard_link(a, tree / "Pictures/b.jpg");
    tree.write("Pictures/real copy.jpg", "same bytes");
    // Across the two folders searched together, with no copy: not even a look-alike of itself.
    const auto d = tree.write("Pictures/d.jpg", "other bytes");
    std::filesystem::create_directories(tree / "Elsewhere");
    std::filesystem::create_hard_link(d, tree / "Elsewhere/e.jpg");

    const DefaultPhotoSimilarityEngine engine(
        {}, 0.3f, byName(files, {{{"d.jpg", "e.jpg"}, 0.0f}, {{"a.jpg", "b.jpg"}, 0.0f}}));
    const auto views = view(engine.findSimilarPhotos({tree / "Pictures", tree / "Elsewhere"}));
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].type, PhotoMatchType::exactDuplicate);
    EXPECT_EQ(views[0].names, (std::vector<std::string>{"a.jpg", "real copy.jpg"}));
    EXPECT_EQ(views[0].reason, "Exact duplicate \u2014 2 identical copies");
}

} // namespace
} // namespace SorrelPhotos
