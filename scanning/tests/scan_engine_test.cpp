/*
 * Tests the scan engine end to end against a small home written to disk, and on its own the
 * arithmetic that maps one category's progress onto the whole run. Most engine tests fill the
 * home, build an engine from the default categories and a Recorder's provider, scan, and compare
 * the returned run with the reports the callback collected. The files written by fillHome fix the
 * item counts expected later, so changing them changes those expectations. The cases cover a full
 * run, a single category, an unknown id, a stop at several points, a category that throws and an
 * engine without categories.
 */
#include "scanning/DefaultCategories.h"
#include "scanning/DefaultScanEngine.h"
#include "scanning/ScanEngineError.h"

#include "support/FixtureHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace SorrelScanning;
using namespace SorrelScanningTests;
using SorrelCore::ScanProgress;
using SorrelCore::ScanRunStatus;
namespace fs = std::filesystem;

namespace {

// A small home with something for the first three categories and a stale document.
void fillHome(const FixtureHome &home)
{
    // Unaged, these files give seven items: two of system-junk (the cache folder and the log), one
    // of trash-bin, two of downloads, one of developer-junk and one of privacy-traces. The tests
    // spell these counts out.
    writeFile(home / "Library/Caches/com.example.a/data", 9000);
    writeFile(home / "Library/Logs/app.log", 2000);
    writeFile(home / ".Trash/old.pdf", 5000);
    writeFile(home / "Downloads/a.zip", 5000);
    writeFile(home / "Downloads/b.zip", 7000);
    writeFile(home / ".npm/_cacache/x", 4096);
    writeFile(home / "Library/Safari/History.db", 8000);
}

// Both callables capture this, so a Recorder must outlive the engine that uses them and must not
// be moved or copied in between. The tests declare it before the engine for that reason.
struct Recorder
{
    int providerCalls = 0;
    std::vector<ScanProgress> reports;

    SorrelCore::ExcludedPathsProvider provider(std::set<fs::path> paths = {})
    {
        // The paths are captured by value because the parameter is gone when the engine calls
        // this. The counter is reached through this, so the lambda needs no mutable.
        return [this, paths] {
            ++providerCalls;
            return paths;
        };
    }
    SorrelCore::ScanProgressCallback progress()
    {
        return [this](const ScanProgress &p) { reports.push_back(p); };
    }
};

std::vector<std::string> categoriesOf(const SorrelCore::ScanRun &run)
{
    std::vector<std::string> ids;
    // One id per item, repeats kept, so a comparison checks the number of items of each category
    // as well as their order.
    for (const auto &item : run.items)
        ids.push_back(item.categoryID);
    return ids;
}

} // namespace

TEST(AggregateProgress, MapsEachCategoryOntoAThousandUnits)
{
    struct Case
    {
        const char *name;
        std::int64_t examined;
        std::optional<std::int64_t> total;
        std::int64_t expected; // for the second category of six
    };
    // Each category owns 1000 units, so the second starts at 1000 and ends at 2000. 5 of 20 adds
    // 250; 1 of 16 is 62.5 and adds 63. A missing or zero total and negative progress add nothing,
    // and progress past the total stops at 2000.
    const std::vector<Case> cases{
        {"5 of 20", 5, 20, 1250},
        {"1 of 16 rounds half away from zero", 1, 16, 1063},
        {"1 of 3", 1, 3, 1333},
        {"beyond the total is a full share", 30, 20, 2000},
        {"a total of zero", 5, 0, 1000},
        {"no total", 7, std::nullopt, 1000},
        {"negative progress", -5, 20, 1000},
    };
    for (const auto &c : cases) {
        const ScanProgress report{.categoryID = "trash-bin",
                                  .itemsFound = 2,
                                  .bytesFound = 300,
                                  .currentPath = "/x",
                                  .totalUnits = c.total,
                                  .unitsExamined = c.examined};
        // Index 1 of 6 categories, with 10 items and 1000 bytes found before this one. The
        // report's own 2 items and 300 bytes are added to those, giving 12 and 1300.
        const auto mapped = aggregateProgress(report, 1, 6, 10, 1000);
        EXPECT_EQ(mapped.unitsExamined, c.expected) << c.name;
        EXPECT_EQ(mapped.totalUnits, 6000) << c.name;
        EXPECT_EQ(mapped.itemsFound, 12) << c.name;
        EXPECT_EQ(mapped.bytesFound, 1300) << c.name;
        EXPECT_EQ(mapped.categoryID, "trash-bin");
        EXPECT_EQ(mapped.currentPath, "/x");
    }
}

TEST(DefaultScanEngine, SmartScanRunsTheCategoriesInOrderIntoOneRun)
{
    FixtureHome home;
    fillHome(home);
    Recorder recorder;
    const DefaultScanEngine engine(makeDefaultCategories(),
                                   recorder.provider({home / "Downloads/b.zip"}));
    const auto before = SorrelCore::now();
    const auto run = engine.scan(recorder.progress());

    EXPECT_EQ(run.status, ScanRunStatus::completed);
    EXPECT_EQ(recorder.providerCalls, 1);
    EXPECT_GE(run.startedAt, before);
    // An assertion that ends the test, since the next line dereferences the optional.
    ASSERT_TRUE(run.finishedAt);
    EXPECT_GE(*run.finishedAt, run.startedAt);
    // large-old-files is listed although it gives no item here: the ids name what the run covers,
    // not what it found.
    EXPECT_EQ(run.categoryIDs,
              (std::vector<std::string>{"system-junk", "trash-bin", "downloads", "large-old-files",
                                        "developer-junk", "privacy-traces"}));
    // b.zip is excluded for every category of the run.
    EXPECT_EQ(categoriesOf(run),
              (std::vector<std::string>{"system-junk", "system-junk", "trash-bin", "downloads",
                                        "developer-junk", "privacy-traces"}));

    ASSERT_FALSE(recorder.reports.empty());
    std::int64_t last = 0;
    for (const auto &report : recorder.reports) {
        EXPECT_EQ(report.totalUnits, 6000);
        // Units may repeat but never fall, even where one category hands over to the next.
        EXPECT_GE(report.unitsExamined, last);
        last = report.unitsExamined;
    }
    EXPECT_EQ(recorder.reports.back().unitsExamined, 6000);
    EXPECT_EQ(recorder.reports.back().itemsFound, static_cast<std::int64_t>(run.items.size()));
    EXPECT_EQ(recorder.reports.back().bytesFound, run.totalBytes());
    // The first report of the trash starts from the items of the system junk.
    const auto trash = std::find_if(recorder.reports.begin(), recorder.reports.end(),
                                    [](const auto &p) { return p.categoryID == "trash-bin"; });
    ASSERT_NE(trash, recorder.reports.end());
    // Two items of system junk plus the one in the trash. That single item is the whole of its
    // category, so its report already stands at the end of the second thousand: 1000 + 1000.
    EXPECT_EQ(trash->itemsFound, 3);
    EXPECT_EQ(trash->unitsExamined, 2000);
}

TEST(DefaultScanEngine, ScansOneCategoryByItsExactId)
{
    FixtureHome home;
    fillHome(home);
    Recorder recorder;
    const DefaultScanEngine engine(makeDefaultCategories(), recorder.provider());

    const auto run = engine.scan("downloads", recorder.progress());
    EXPECT_EQ(run.status, ScanRunStatus::completed);
    EXPECT_EQ(run.categoryIDs, std::vector<std::string>{"downloads"});
    EXPECT_EQ(categoriesOf(run), (std::vector<std::string>{"downloads", "downloads"}));
    // A run of one category has 1000 units in total, so its two items report 500 and then 1000.
    // The size is asserted first because the lines below index the reports.
    ASSERT_EQ(recorder.reports.size(), 2u);
    EXPECT_EQ(recorder.reports[0].unitsExamined, 500);
    EXPECT_EQ(recorder.reports[1].unitsExamined, 1000);
    EXPECT_EQ(recorder.reports[1].totalUnits, 1000);

    Recorder unknown;
    const DefaultScanEngine second(makeDefaultCategories(), unknown.provider());
    try {
        second.scan("Downloads", unknown.progress());
        // Without this line the test would pass silently if scan returned normally.
        ADD_FAILURE() << "an unknown id must fail";
    } catch (const ScanEngineError &error) {
        EXPECT_EQ(error, ScanEngineError::unknownCategory("Downloads"));
        EXPECT_STREQ(error.what(), "unknownCategory");
    }
    // The id is rejected before the excluded paths are asked for and before anything is reported.
    EXPECT_EQ(unknown.providerCalls, 0);
    EXPECT_TRUE(unknown.reports.empty());
}

TEST(DefaultScanEngine, ACancelledRunKeepsTheItemsOfTheCategoriesThatFinished)
{
    FixtureHome home;
    fillHome(home);

    struct Case
    {
        const char *name;
        bool stopBefore;
        // Requests the stop at the first report it answers true for.
        std::function<bool(const ScanProgress &)> stopAt;
        ScanRunStatus status;
        std::vector<std::string> expectedItems;
        std::vector<std::string> completed; // the categories the run records as finished
    };
    // The two lists of each case are the items kept and the categories finished. A category
    // interrupted by the stop loses even the items it had already reported: in the second case one
    // download was reported, yet none is kept.
    const std::vector<Case> cases{
        {"stopped before the run starts", true, {}, ScanRunStatus::cancelled, {}, {}},
        {"stopped after the first of two downloads",
         false,
         [](const ScanProgress &p) { return p.categoryID == "downloads"; },
         ScanRunStatus::cancelled,
         {"system-junk", "system-junk", "trash-bin"},
         {"system-junk", "trash-bin"}},
        {"stopped after the large files, before the developer junk starts",
         false,
         [](const ScanProgress &p) { return p.categoryID == "large-old-files"; },
         ScanRunStatus::cancelled,
         {"system-junk", "system-junk", "trash-bin", "downloads", "downloads"},
         {"system-junk", "trash-bin", "downloads"}},
        // Nothing checks again after the last category: the run counts as completed.
        {"stopped at the last report of the last category",
         false,
         [](const ScanProgress &p) { return p.unitsExamined == 6000; },
         ScanRunStatus::completed,
         {"system-junk", "system-junk", "trash-bin", "downloads", "downloads", "large-old-files",
          "developer-junk", "privacy-traces"},
         {"system-junk", "trash-bin", "downloads", "large-old-files", "developer-junk",
          "privacy-traces"}},
    };
    // Ageing a.zip makes it an item of large-old-files too, next to its item of downloads. Without
    // it that category would make no report here and the third case would never request its stop.
    setModified(home / "Downloads/a.zip", SorrelCore::now() - std::chrono::hours(24 * 365));
    for (const auto &c : cases) {
        Recorder recorder;
        const DefaultScanEngine engine(makeDefaultCategories(), recorder.provider());
        // A stop request cannot be withdrawn, so each case needs a source of its own.
        std::stop_source stop;
        if (c.stopBefore)
            stop.request_stop();
        const auto run = engine.scan(
            [&](const ScanProgress &p) {
                // The first case leaves stopAt empty, and calling an empty std::function throws,
                // hence the check before the call.
                if (c.stopAt && c.stopAt(p))
                    stop.request_stop();
            },
            stop.get_token());
        EXPECT_EQ(run.status, c.status) << c.name;
        // All six ids are recorded however early the stop comes; only completedCategoryIDs
        // shrinks.
        EXPECT_EQ(run.categoryIDs.size(), 6u) << c.name;
        EXPECT_EQ(categoriesOf(run), c.expectedItems) << c.name;
        EXPECT_EQ(run.completedCategoryIDs, c.completed) << c.name;
        for (const auto &id : run.categoryIDs) {
            EXPECT_EQ(run.hasCompleted(id), std::ranges::find(c.completed, id) != c.completed.end())
                << c.name << ": " << id;
        }
        // The provider is asked once even when the stop was requested before the run began.
        EXPECT_EQ(recorder.providerCalls, 1) << c.name;
    }
}

TEST(DefaultScanEngine, AnotherErrorOfACategoryFailsTheWholeScan)
{
    FixtureHome home;
    fillHome(home);
    FileManager broken;
    broken.homeDirectory = []() -> fs::path { throw std::runtime_error("no home"); };
    auto categories = makeDefaultCategories();
    // Index 2 is downloads in the default order, so two categories finish before the error.
    // Building the broken category must not ask for the home directory, as this line stands
    // outside EXPECT_THROW.
    categories[2] = makeDefaultCategories(broken)[2];
    const DefaultScanEngine engine(categories);
    // Unlike a stop, which still returns a run with the finished categories, this error leaves
    // scan with its own type and no run is returned.
    EXPECT_THROW(engine.scan(), std::runtime_error);

    Recorder recorder;
    // With no categories the run still completes, and the provider is still asked once.
    const DefaultScanEngine empty({}, recorder.provider());
    const auto run = empty.scan(recorder.progress());
    EXPECT_EQ(run.status, ScanRunStatus::completed);
    EXPECT_TRUE(run.categoryIDs.empty());
    EXPECT_TRUE(run.items.empty());
    EXPECT_EQ(recorder.providerCalls, 1);
    // The engine reports nothing of its own, only its categories' reports.
    EXPECT_TRUE(recorder.reports.empty());
}
