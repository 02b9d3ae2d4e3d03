#include "scanning/DefaultScanEngine.h"
#include "scanning/DeveloperJunkCategory.h"
#include "scanning/ItemSizing.h"
#include "scanning/LargeOldFilesCategory.h"
#include "scanning/PrivacyTracesCategory.h"
#include "scanning/SharedReads.h"
#include "scanning/TopLevelCategory.h"

#include "core/Errors.h"
#include "core/Timestamp.h"
#include "support/FixtureHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

using namespace SorrelScanning;
using namespace SorrelScanningTests;
using SorrelCore::ScanContext;
using SorrelCore::ScanItem;
using SorrelCore::ScanProgress;
namespace fs = std::filesystem;

namespace {

SorrelCore::Timestamp daysAgo(int days)
{
    return SorrelCore::now() - std::chrono::hours(24 * days);
}

// An item as the user sees it: everything but its id and the moment it was made.
std::string describe(const ScanItem &item)
{
    std::ostringstream text;
    text << item.path.native() << "|" << item.displayName << "|" << item.sizeBytes << "|"
         << item.categoryID << "|" << item.reason << "|"
         << (item.lastModifiedAt ? item.lastModifiedAt->time_since_epoch().count() : -1);
    return text.str();
}

struct Outcome
{
    std::vector<std::vector<std::string>> items; // per category
    std::vector<ScanProgress> reports;
    bool cancelled = false;
    friend bool operator==(const Outcome &, const Outcome &) = default;
};

// A home whose Downloads holds files, folders, a package, an excluded folder and a folder of
// more entries than one piece of a walk, stale and fresh, small and large; a second folder of
// Large & Old Files; and two caches that another category measures too.
void makeHome(const FixtureHome &home)
{
    const auto stale = [](const fs::path &path, std::int64_t size, int days) {
        setModified(writeFile(path, size), daysAgo(days));
    };
    writeFile(home / "Downloads/a.zip", 5000);
    writeFile(home / "Downloads/zero.txt", 0);
    writeFile(home / "Downloads/.hidden", 90'000);
    stale(home / "Downloads/old.pdf", 300, 400);
    writeFile(home / "Downloads/big.iso", 60'000);
    stale(home / "Downloads/proj/src/main.c", 7000, 200);
    writeFile(home / "Downloads/proj/src/big.bin", 80'000);
    writeFile(home / "Downloads/proj/README", 100);
    stale(home / "Downloads/Tool.app/Contents/binary", 70'000, 500);
    stale(home / "Downloads/Tool.app/Contents/notes.txt", 10, 500);
    stale(home / "Downloads/proj/excluded/old.txt", 10, 300);
    writeFile(home / "Downloads/proj/excluded/big.bin", 50'000);
    stale(home / "Downloads/proj/Bundle.framework", 40'000, 300); // a file named like a package
    for (int file = 0; file < 4200; ++file) {
        const fs::path path = home / "Downloads/many" / ("f" + std::to_string(10000 + file));
        if (file % 97 == 0)
            stale(path, 10, 190 + file % 5);
        else if (file % 1000 == 1)
            writeFile(path, 30'000);
        else
            writeFile(path, 10);
    }
    stale(home / "Documents/report.doc", 10, 250);
    writeFile(home / "Documents/big.mov", 90'000);
    writeFile(home / "Library/Caches/Homebrew/downloads/pkg.tar", 12'000);
    writeFile(home / "Library/Caches/Homebrew/.hidden", 12'000);
    writeFile(home / "Library/Caches/com.apple.QuickLook.thumbnailcache/index", 3000);
    writeFile(home / "Library/Caches/other/x", 1000);
}

std::vector<std::shared_ptr<const SorrelCore::ScanCategory>> categories(unsigned threads,
                                                                        std::int64_t maxItems)
{
    const FileManager files{.measuringThreads = threads};
    return {std::make_shared<SystemJunkCategory>(files),
            std::make_shared<TrashBinCategory>(files),
            std::make_shared<DownloadsCategory>(files),
            std::make_shared<LargeOldFilesCategory>(files, 20'000, 180, maxItems),
            std::make_shared<DeveloperJunkCategory>(files),
            std::make_shared<PrivacyTracesCategory>(files)};
}

// Runs the categories one after another, as the engine does, sharing what they read or not;
// the progress callback cancels once `cancelAt` reports have been made.
Outcome runCategories(const FixtureHome &home, unsigned threads, std::int64_t maxItems, bool shared,
                      std::size_t cancelAt)
{
    const auto list = categories(threads, maxItems);
    const std::shared_ptr<SharedReads> share = shared ? SharedReads::forRun(list) : nullptr;
    Outcome outcome;
    std::atomic<bool> cancelled = false;
    for (const auto &category : list) {
        const ScanContext context{.excludedPaths = {home / "Downloads/proj/excluded"},
                                  .isCancelled = [&cancelled] { return cancelled.load(); },
                                  .runShare = share};
        try {
            std::vector<std::string> items;
            for (const auto &item : category->scan(context, [&](const ScanProgress &report) {
                     outcome.reports.push_back(report);
                     if (outcome.reports.size() == cancelAt)
                         cancelled = true;
                 }))
                items.push_back(describe(item));
            outcome.items.push_back(std::move(items));
        } catch (const SorrelCore::ScanCancelledError &) {
            outcome.cancelled = true;
            break;
        }
    }
    return outcome;
}

} // namespace

// Downloads and Large & Old Files both read Downloads: in one run they read it once, and every
// category gives the items and reports it gives when it reads alone, the cut at maxItems and
// the stop at a cancellation included.
TEST(SharedReads, CategoriesOfOneRunReadAFolderOnceWithTheSameResults)
{
    FixtureHome home;
    makeHome(home);
    const std::size_t never = 0;
    const Outcome whole = runCategories(home, 1, 500, false, never);
    ASSERT_EQ(whole.items.size(), 6u);
    // Downloads: a.zip, big.iso, many, old.pdf, proj, Tool.app.
    EXPECT_EQ(whole.items[2].size(), 6u);
    // Large & Old Files: 44 stale and 5 large files in many, and four more in Downloads, then
    // Documents.
    EXPECT_EQ(whole.items[3].size(), 44u + 5u + 4u + 2u);
    // Where the reports of Large & Old Files begin and end.
    std::size_t firstLargeOld = 0;
    while (whole.reports[firstLargeOld].categoryID != "large-old-files")
        ++firstLargeOld;

    struct Case
    {
        const char *name;
        std::int64_t maxItems;
        std::size_t cancelAt;
    };
    const Case cases[] = {
        {"everything", 500, never},
        {"the list filled in Downloads", 3, never},
        {"the list filled in its huge folder", 30, never},
        {"the list filled by the last file of Downloads", 53, never},
        {"cancelled during Downloads", 500, 5},
        {"cancelled at a file of Large & Old Files", 500, firstLargeOld + 4},
        {"cancelled at the last file of Downloads in Large & Old Files", 500, firstLargeOld + 53},
    };
    for (const Case &c : cases) {
        for (const unsigned threads : {1u, 8u}) {
            const Outcome alone = runCategories(home, threads, c.maxItems, false, c.cancelAt);
            const Outcome shared = runCategories(home, threads, c.maxItems, true, c.cancelAt);
            EXPECT_EQ(shared.items, alone.items) << c.name << ", " << threads << " threads";
            EXPECT_EQ(shared.reports, alone.reports) << c.name << ", " << threads << " threads";
            EXPECT_EQ(shared.cancelled, alone.cancelled) << c.name << ", " << threads;
        }
    }
}

// The engine hands its categories one share per run: a Smart Scan gives the items the categories
// give alone, in the same order.
TEST(SharedReads, ASmartScanGivesWhatItsCategoriesGiveAlone)
{
    FixtureHome home;
    makeHome(home);
    const Outcome alone = runCategories(home, 0, 500, false, 0);
    const DefaultScanEngine engine(categories(0, 500), [&home] {
        return std::set<fs::path>{home / "Downloads/proj/excluded"};
    });
    const auto run = engine.scan(SorrelCore::ScanProgressCallback{});
    std::vector<std::string> expected;
    for (const auto &items : alone.items)
        expected.insert(expected.end(), items.begin(), items.end());
    std::vector<std::string> items;
    for (const auto &item : run.items)
        items.push_back(describe(item));
    EXPECT_EQ(items, expected);
}

// What a category leaves in the share: the sizes of the folders it measured, and for a folder
// that Large & Old Files walks later, its survey, which is then taken once.
TEST(SharedReads, ACategoryLeavesWhatItReadForTheLaterOnes)
{
    FixtureHome home;
    makeHome(home);
    const auto list = categories(0, 500);
    const auto share = SharedReads::forRun(list);
    const ScanContext context{.excludedPaths = {home / "Downloads/proj/excluded"},
                              .runShare = share};
    list[0]->scan(context); // System Junk: Library/Caches and Library/Logs
    list[2]->scan(context); // Downloads
    const fs::path homebrew = home / "Library/Caches/Homebrew";
    EXPECT_EQ(share->folderSize(homebrew), itemSize(homebrew, FileManager{}, [] { return false; }));
    EXPECT_EQ(share->folderSize(home / "Downloads/proj"),
              itemSize(home / "Downloads/proj", FileManager{}, [] { return false; }));
    EXPECT_FALSE(share->folderSize(home / "Library/Caches/missing"));
    EXPECT_FALSE(share->takeLargeOldSurvey(home / "Library/Caches"));
    const auto survey = share->takeLargeOldSurvey(home / "Downloads");
    ASSERT_TRUE(survey);
    std::size_t candidates = 0;
    for (const auto &piece : survey->pieces)
        candidates += piece.candidates.size();
    EXPECT_EQ(candidates, 53u);
    EXPECT_FALSE(share->takeLargeOldSurvey(home / "Downloads"));
    // Once Large & Old Files has started, nothing is surveyed for it any more.
    EXPECT_FALSE(share->largeOldPlanFor(home / "Downloads"));
}

// A Downloads folder of more entries than one thread makes items of at a time: its items are
// made on several threads while the reports are given, and the run's other items are joined
// before and after them. Every category gives what it gives alone, cancelled or not, and a
// Smart Scan gives the items in category order.
TEST(SharedReads, AHugeFolderGivesTheSameItemsAndReports)
{
    FixtureHome home;
    writeFile(home / "Library/Caches/com.example.a/data", 9000);
    writeFile(home / ".Trash/old.pdf", 5000);
    for (int file = 0; file < 5000; ++file) {
        // Every seventh file is empty and no item; sizes change often, and with them reasons.
        const fs::path path = home / "Downloads" / ("d" + std::to_string(10000 + file));
        writeFile(path, file % 7 == 0 ? 0 : 10 + file % 3 * 5000);
    }
    writeFile(home / "Downloads/.hidden", 10);
    writeFile(home / ".npm/_cacache/x", 4096);
    writeFile(home / "Library/Safari/History.db", 8000);

    const std::size_t never = 0;
    for (const std::size_t cancelAt : {never, std::size_t{3000}}) {
        for (const unsigned threads : {1u, 8u}) {
            const Outcome alone = runCategories(home, threads, 500, false, cancelAt);
            const Outcome shared = runCategories(home, threads, 500, true, cancelAt);
            EXPECT_EQ(shared.items, alone.items) << cancelAt << ", " << threads << " threads";
            EXPECT_EQ(shared.reports, alone.reports) << cancelAt << ", " << threads;
            EXPECT_EQ(shared.cancelled, cancelAt != never) << cancelAt << ", " << threads;
            EXPECT_EQ(alone.cancelled, cancelAt != never) << cancelAt << ", " << threads;
        }
    }

    const Outcome alone = runCategories(home, 0, 500, false, never);
    ASSERT_EQ(alone.items.size(), 6u);
    EXPECT_EQ(alone.items[2].size(), 5000u - 715u); // the empty files are no items
    std::vector<std::string> expected;
    for (const auto &items : alone.items)
        expected.insert(expected.end(), items.begin(), items.end());
    const DefaultScanEngine engine(categories(0, 500));
    std::vector<std::string> items;
    for (const auto &item : engine.scan(SorrelCore::ScanProgressCallback{}).items)
        items.push_back(describe(item));
    EXPECT_EQ(items, expected);
}
