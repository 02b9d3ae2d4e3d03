/*
 * Runs the scan categories over small trees written into a fixture home folder and compares items,
 * reasons and progress reports with lists worked out beforehand. Most tests write their files,
 * then scan through run(), which gathers the returned items and the reports into one Outcome. The
 * thread and cancellation tests call scan() themselves, since they need a callback that changes
 * state or an exception to catch. The categories are given no home path, so the FixtureHome has to
 * exist before a scan and outlive it. Expected sizes come from allocated() on the written files,
 * because they depend on the disk's blocks.
 */
#include "scanning/DefaultCategories.h"
#include "scanning/DeveloperJunkCategory.h"
#include "scanning/LargeOldFilesCategory.h"
#include "scanning/PrivacyTracesCategory.h"
#include "scanning/TopLevelCategory.h"

#include "core/CleanupCategoryIDs.h"
#include "core/DisplayText.h"
#include "core/Errors.h"
#include "support/FixtureHome.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace SorrelScanning;
using namespace SorrelScanningTests;
using SorrelCore::CleanupRiskLevel;
using SorrelCore::ScanContext;
using SorrelCore::ScanItem;
using SorrelCore::ScanProgress;
namespace fs = std::filesystem;

namespace {

// What one scan gave back: the returned items and, in order of arrival, the progress reports, so
// that both can be compared after the call has ended.
struct Outcome
{
    std::vector<ScanItem> items;
    std::vector<ScanProgress> reports;

    // Keeps item order and duplicates, so that a single comparison checks content, count and
    // order.
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const auto &item : items)
            result.push_back(item.displayName);
        return result;
    }
};

// Scans with a callback that copies each report into the outcome. An exception from scan() passes
// through and the outcome is lost with it, so the tests of cancellation call scan() directly. With
// the default context a category scans its own locations.
Outcome run(const SorrelCore::ScanCategory &category, const ScanContext &context = {})
{
    Outcome outcome;
    outcome.items =
        category.scan(context, [&](const ScanProgress &p) { outcome.reports.push_back(p); });
    return outcome;
}

// Goes back in days of 24 hours from the moment of the call. The dates used around the 180-day
// bound are a full day away from it (181 and 179), so the time between writing a file and scanning
// it can't carry the file across.
SorrelCore::Timestamp daysAgo(int days)
{
    return SorrelCore::now() - std::chrono::hours(24 * days);
}

// These three tails start with their own dash, so an expected reason is the item's name directly
// followed by the tail, as in "npm Cache" + devReason.
constexpr const char *devReason = " — safe to delete, but may cause future builds to take longer";
// For contents that can't be rebuilt. The privacy test expects it for the Safari history and the
// recent documents, and regeneratedReason for the browser caches.
constexpr const char *historyReason =
    " — records your actual browsing/activity history; clearing this permanently removes it, "
    "it does not regenerate on its own";
constexpr const char *regeneratedReason =
    " — regenerated automatically, but reveals recent activity; review before removing";

} // namespace

// Runs the three categories that list the direct children of their folders against one shared
// tree. A child makes at most one item: a folder is summed into its own entry, and a child that
// measures zero is counted in the progress but gives no item.
TEST(TopLevelCategories, ScanTheirFoldersOfTheHomeFolder)
{
    FixtureHome home;
    // Both visible files below com.example.a add up in that one entry. The hidden file beside them
    // is much larger, so counting it would show in the sum.
    const auto cacheA = writeFile(home / "Library/Caches/com.example.a/one.db", 9000);
    const auto cacheA2 = writeFile(home / "Library/Caches/com.example.a/sub/two.db", 3000);
    writeFile(home / "Library/Caches/com.example.a/.hidden", 50'000);
    // empty.app holds nothing but a hidden file, so it measures zero and makes no item, yet it is
    // a unit of progress. The hidden .hidden-cache is not even a unit. That gives system junk
    // three units: com.example.a, empty.app and app.log.
    writeFile(home / "Library/Caches/empty.app/.DS_Store", 6000);
    writeFile(home / "Library/Caches/.hidden-cache/x", 6000);
    const auto log = writeFile(home / "Library/Logs/app.log", 2000);
    // A hidden entry directly in the folder is neither item nor unit, which leaves the trash two
    // units, old.pdf and proj.
    writeFile(home / ".Trash/.DS_Store", 6000);
    const auto trashed = writeFile(home / ".Trash/old.pdf", 5000);
    const auto project1 = writeFile(home / ".Trash/proj/src/main.c", 7000);
    const auto project2 = writeFile(home / ".Trash/proj/README", 100);
    const auto download = writeFile(home / "Downloads/a.zip", 5000);
    // A file of zero bytes is examined but makes no item, so Downloads has three units and two
    // items.
    writeFile(home / "Downloads/zero.txt", 0);
    const auto bundle = writeFile(home / "Downloads/Tool.app/Contents/binary", 20'000);

    struct Case
    {
        std::shared_ptr<SorrelCore::ScanCategory> category;
        std::string id;
        std::string displayName;
        CleanupRiskLevel risk;
        std::string reason;
        std::vector<std::pair<fs::path, std::int64_t>> expected; // path and size, in order
        // Counts the examined entries, which may be more than expected.size(). It is signed like
        // the progress counters it is compared with.
        std::int64_t reports;
    };
    // Expected entries follow the category's folders in turn, and the names within a folder in
    // byte order. That is why "Tool.app" comes before "a.zip": a capital T (0x54) sorts below a
    // small a (0x61).
    const std::vector<Case> cases{
        {std::make_shared<SystemJunkCategory>(),
         "system-junk",
         "System Junk",
         CleanupRiskLevel::safe,
         "Cache/log data, usually safe to remove",
         {{home / "Library/Caches/com.example.a", allocated(cacheA) + allocated(cacheA2)},
          {home / "Library/Logs/app.log", allocated(log)}},
         3},
        {std::make_shared<TrashBinCategory>(),
         "trash-bin",
         "Trash / Bin",
         CleanupRiskLevel::safe,
         "Already in Trash",
         {{home / ".Trash/old.pdf", allocated(trashed)},
          {home / ".Trash/proj", allocated(project1) + allocated(project2)}},
         2},
        {std::make_shared<DownloadsCategory>(),
         "downloads",
         "Downloads",
         CleanupRiskLevel::review,
         "In Downloads — review before removing",
         {{home / "Downloads/Tool.app", allocated(bundle)},
          {home / "Downloads/a.zip", allocated(download)}},
         3},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.category->id(), c.id);
        EXPECT_EQ(c.category->displayName(), c.displayName);
        EXPECT_EQ(c.category->riskLevel(), c.risk);
        const auto outcome = run(*c.category);
        // A fatal check, because the loop below indexes outcome.items up to the length of the
        // expected list.
        ASSERT_EQ(outcome.items.size(), c.expected.size()) << c.id;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const auto &item = outcome.items[i];
            EXPECT_EQ(item.path, c.expected[i].first) << c.id;
            EXPECT_EQ(item.displayName, c.expected[i].first.filename().string()) << c.id;
            EXPECT_EQ(item.sizeBytes, c.expected[i].second) << c.id << " " << item.displayName;
            EXPECT_EQ(item.categoryID, c.id);
            EXPECT_EQ(item.riskLevel, c.risk);
            // The reason ends with the item's size as text. It is built from sizeBytes, which has
            // just been compared with the expected value.
            EXPECT_EQ(item.reason, c.reason + " — " + SorrelCore::byteCountText(item.sizeBytes));
        }
        // Fatal as well, since back() on an empty list is undefined. The last report has to show a
        // completed scan, with the units examined equal to the total.
        ASSERT_EQ(static_cast<std::int64_t>(outcome.reports.size()), c.reports) << c.id;
        EXPECT_EQ(outcome.reports.back().unitsExamined, c.reports) << c.id;
        EXPECT_EQ(outcome.reports.back().totalUnits, c.reports) << c.id;
        EXPECT_EQ(outcome.reports.back().itemsFound, static_cast<std::int64_t>(c.expected.size()));
    }
}

// Shows how a ScanContext steers a top-level category: excludedPaths takes items away, locations
// replaces the category's own folders, and isCancelled ends the scan with an exception.
TEST(TopLevelCategories, FollowTheContextsLocationsAndExclusions)
{
    FixtureHome home;
    writeFile(home / "Downloads/a.bin", 5000);
    writeFile(home / "Downloads/b.bin", 5000);
    const auto elsewhere = writeFile(home / "Elsewhere/only.bin", 5000);

    const DownloadsCategory downloads;
    // Excluding the folder itself covers what is in it, but the two files are still counted as
    // units, so the progress runs as it would without the exclusion.
    const auto excluded = run(downloads, ScanContext{.excludedPaths = {home / "Downloads"}});
    EXPECT_TRUE(excluded.items.empty());
    EXPECT_EQ(excluded.reports.size(), 2u);

    const SystemJunkCategory junk;
    // Elsewhere is scanned in place of the cache and log folders. The item still gets the
    // category's own risk and reason, whatever folder it was found in.
    const auto chosen = run(junk, ScanContext{.locations = {home / "Elsewhere"}});
    ASSERT_EQ(chosen.names(), std::vector<std::string>{"only.bin"});
    EXPECT_EQ(chosen.items[0].riskLevel, CleanupRiskLevel::safe);
    EXPECT_EQ(chosen.items[0].reason, "Cache/log data, usually safe to remove — " +
                                          SorrelCore::byteCountText(allocated(elsewhere)));

    // Nothing was written into the trash, so there is no unit and not a single report. A caller
    // can't rely on getting a final one.
    const auto none = run(TrashBinCategory{});
    EXPECT_TRUE(none.items.empty());
    EXPECT_TRUE(none.reports.empty());

    // The query answers yes from the start while Downloads has entries to examine, so the scan
    // throws instead of returning a partial list.
    const ScanContext cancelled{.isCancelled = [] { return true; }};
    EXPECT_THROW(downloads.scan(cancelled), SorrelCore::ScanCancelledError);
}

// A regular file is reported when its allocated size reaches the minimum or when it has not been
// modified for the stale period. The reason has three forms: large, large and old, or old. The
// letters that start the names fix the order in which the files are expected.
TEST(LargeOldFilesCategory, ReportsLargeOrStaleRegularFilesWithTheirReasons)
{
    FixtureHome home;
    const auto docs = home / "Documents";
    const auto large = writeFile(docs / "a-large-new.bin", 300'000);
    // The size bound is taken from the first file, which therefore lies exactly on it: the
    // comparison has to include equality for this new file to be reported.
    const auto minimum = allocated(large);
    const auto largeOld = writeFile(docs / "b-large-old.bin", 300'000);
    setModified(largeOld, daysAgo(200));
    // One day on either side of the 180-day bound: 181 days is reported and 179, two lines below,
    // is not. Their 100 bytes are too few to qualify by size.
    const auto smallOld = writeFile(docs / "c-small-181.txt", 100);
    setModified(smallOld, daysAgo(181));
    setModified(writeFile(docs / "d-small-179.txt", 100), daysAgo(179));
    // An old file without content is still an item here, unlike in the top-level categories,
    // because age alone is enough.
    const auto emptyOld = writeFile(docs / "e-empty-old.txt", 0);
    setModified(emptyOld, daysAgo(200));
    // The length is 50,000,000 bytes, but the allocated space stays below the bound and the file
    // is new, so neither rule applies.
    writeSparseFile(docs / "f-sparse.img", 50'000'000, 0);
    // These four files are old enough, yet they stay out of the list: one lies inside a .app
    // folder, one has a .bundle name itself, one is below a hidden folder and one below the
    // excluded folder.
    setModified(writeFile(docs / "g.app/big.bin", 300'000), daysAgo(400));
    setModified(writeFile(docs / "h-old.bundle", 100), daysAgo(400));
    setModified(writeFile(docs / ".hidden/old.txt", 100), daysAgo(400));
    setModified(writeFile(docs / "excluded/old.txt", 100), daysAgo(400));
    // If the walk followed links, b-large-old.bin would be reported a second time under this name.
    fs::create_symlink(largeOld, docs / "i-link-to-large");
    // Lies two folders down: the walk goes below the direct children and reports the file itself,
    // not the folder that holds it.
    const auto nested = writeFile(docs / "j/k/nested-old.txt", 100);
    setModified(nested, daysAgo(365));

    // The dates are written as the application says (in the user's locale), here marked.
    const auto marked = [](SorrelCore::Timestamp time) {
        return "<" + SorrelCore::abbreviatedDateText(time) + ">";
    };
    // The date formatter is passed in, so the angle brackets in the expected reasons show that the
    // category really used it.
    const LargeOldFilesCategory category({}, minimum, 180, 500, marked);
    EXPECT_EQ(category.id(), "large-old-files");
    EXPECT_EQ(category.displayName(), "Large & Old Files");
    EXPECT_EQ(category.riskLevel(), CleanupRiskLevel::review);
    const auto outcome = run(category, ScanContext{.excludedPaths = {docs / "excluded"}});

    // Reads the date back from the disk. Calling daysAgo() again would give a slightly later time,
    // and the disk may keep a coarser one than was set.
    const auto dateOf = [&](const fs::path &path) {
        return marked(*SorrelPlatform::fileFacts(path)->modifiedAt);
    };
    const std::vector<std::pair<fs::path, std::string>> expected{
        {large, "Large file (" + SorrelCore::byteCountText(minimum) + ")"},
        {largeOld, "Large (" + SorrelCore::byteCountText(allocated(largeOld)) +
                       ") and not modified since " + dateOf(largeOld)},
        {smallOld, "Not modified since " + dateOf(smallOld)},
        {emptyOld, "Not modified since " + dateOf(emptyOld)},
        {nested, "Not modified since " + dateOf(nested)},
    };
    ASSERT_EQ(outcome.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto &item = outcome.items[i];
        EXPECT_EQ(item.path, expected[i].first);
        EXPECT_EQ(item.reason, expected[i].second) << item.displayName;
        EXPECT_EQ(item.sizeBytes, allocated(expected[i].first)) << item.displayName;
        EXPECT_EQ(item.lastModifiedAt, SorrelPlatform::fileFacts(expected[i].first)->modifiedAt);
        EXPECT_EQ(item.riskLevel, CleanupRiskLevel::review);
    }
    // There is one report for each item found and none for the files passed over. No total is
    // given and unitsExamined stays 0, so itemsFound, running from 1 to 5 here, is the counter
    // that moves.
    ASSERT_EQ(outcome.reports.size(), expected.size());
    for (std::size_t i = 0; i < outcome.reports.size(); ++i) {
        EXPECT_EQ(outcome.reports[i].totalUnits, std::nullopt);
        EXPECT_EQ(outcome.reports[i].unitsExamined, 0);
        EXPECT_EQ(outcome.reports[i].itemsFound, static_cast<std::int64_t>(i + 1));
    }

    // The size bound counts the allocated size: one byte more and the new file drops out.
    const LargeOldFilesCategory stricter({}, minimum + 1, 180, 500);
    // The larger bound removes a-large-new.bin, while b-large-old.bin stays in through its age of
    // 200 days and so becomes the first item.
    EXPECT_EQ(run(stricter).items.front().path, largeOld);
}

// The five files are stale and far below the size bound, so the limit alone shapes the list. Files
// are taken folder by folder, Downloads, then Documents, then Pictures, and not by age or size: a
// limit of 4 gives three downloads and one document.
TEST(LargeOldFilesCategory, StopsAtMaxItemsInWalkOrder)
{
    FixtureHome home;
    for (const auto *name : {"Downloads/1.txt", "Downloads/2.txt", "Downloads/3.txt",
                             "Documents/4.txt", "Pictures/5.txt"})
        setModified(writeFile(home / name, 10), daysAgo(300));

    struct Case
    {
        std::int64_t maxItems;
        std::vector<std::string> names;
    };
    // A limit of 0 is a valid request that yields nothing. With 500 the limit is above the number
    // of files, and the walk ends because nothing is left.
    const std::vector<Case> cases{
        {0, {}},
        {2, {"1.txt", "2.txt"}},
        {4, {"1.txt", "2.txt", "3.txt", "4.txt"}},
        {500, {"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"}},
    };
    for (const auto &c : cases) {
        const auto outcome = run(LargeOldFilesCategory({}, 100'000'000, 180, c.maxItems));
        EXPECT_EQ(outcome.names(), c.names) << c.maxItems;
        // The reports stop together with the list: a file beyond the limit is not announced
        // either.
        EXPECT_EQ(outcome.reports.size(), c.names.size()) << c.maxItems;
    }

    const ScanContext cancelled{.isCancelled = [] { return true; }};
    EXPECT_THROW(LargeOldFilesCategory({}, 1, 180, 500).scan(cancelled),
                 SorrelCore::ScanCancelledError);
}

// A known cache location becomes one item as a whole, under a fixed label, and its children are
// not listed. The locations are examined in a fixed order, and each gives a report whether it
// exists or not.
TEST(DeveloperJunkCategory, ReportsEachExistingCacheFolderAsOneItem)
{
    FixtureHome home;
    const DeveloperJunkCategory category;
    EXPECT_EQ(category.id(), "developer-junk");
    EXPECT_EQ(category.displayName(), "Developer Junk");
    EXPECT_EQ(category.riskLevel(), CleanupRiskLevel::safe);

    const auto empty = run(category);
    EXPECT_TRUE(empty.items.empty());
    // The home folder is still empty, so the 14 reports come from the list of known locations
    // alone, counting from 1 of 14 to 14 of 14.
    ASSERT_EQ(empty.reports.size(), 14u);
    for (std::size_t k = 0; k < 14; ++k) {
        EXPECT_EQ(empty.reports[k].unitsExamined, static_cast<std::int64_t>(k + 1));
        EXPECT_EQ(empty.reports[k].totalUnits, 14);
    }

    // The size of the npm item is that of the visible file x. The 100,000 bytes in the hidden file
    // next to its folder must not be added.
    const auto npm = writeFile(home / ".npm/_cacache/x", 4096);
    writeFile(home / ".npm/.hidden", 100'000);
    const auto yarn = writeFile(home / ".cache/yarn/v6/pkg", 3000);
    const auto macYarn = writeFile(home / "Library/Caches/Yarn/pkg", 3000);
    // Here pip is a plain file in the place of the cache folder, and it is measured and reported
    // in the same way.
    const auto pip = writeFile(home / ".cache/pip", 4096);
    // This location exists but holds just a hidden file, so it measures zero and makes no item.
    writeFile(home / "go/pkg/mod/.only-hidden", 4096);
    // A cache folder kept elsewhere through a link is measured as the link: no item.
    writeFile(home / "Elsewhere/registry/crate", 1'000'000);
    // Creating a link does not create its parent folder, so .cargo has to be made first.
    fs::create_directories(home / ".cargo");
    fs::create_directory_symlink(home / "Elsewhere/registry", home / ".cargo/registry");
    const auto full = run(category);
    // Six locations were prepared and four give an item, in the order of the fixed list:
    // go/pkg/mod and the linked registry drop out.
    const std::vector<std::pair<std::string, std::int64_t>> expected{
        {"npm Cache", allocated(npm)},
        {"Yarn Cache", allocated(yarn)},
        {"Yarn Cache (macOS default)", allocated(macYarn)},
        {"pip Cache", allocated(pip)},
    };
    ASSERT_EQ(full.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(full.items[i].displayName, expected[i].first);
        EXPECT_EQ(full.items[i].sizeBytes, expected[i].second) << expected[i].first;
        EXPECT_EQ(full.items[i].reason, expected[i].first + devReason);
    }
    EXPECT_EQ(full.items[0].path, home / ".npm");
    // The date is that of the folder itself, not that of a file inside it.
    EXPECT_EQ(full.items[0].lastModifiedAt, SorrelPlatform::fileFacts(home / ".npm")->modifiedAt);
    EXPECT_EQ(full.reports.back().itemsFound, 4);

    // Excluding .npm takes its item away, from 4 to 3, but not its unit, so 14 reports remain.
    const auto excluded = run(category, ScanContext{.excludedPaths = {home / ".npm"}});
    EXPECT_EQ(excluded.items.size(), 3u);
    EXPECT_EQ(excluded.reports.size(), 14u);

    // A chosen location replaces the 14 known ones and is named after its folder, although the
    // same folder is labelled "Yarn Cache" in the fixed list. The trailing slash matters:
    // path::filename() of a path ending in a slash is empty, so the name can't be taken from the
    // path as given.
    const auto chosen = run(category, ScanContext{.locations = {home / ".cache/yarn/"}});
    ASSERT_EQ(chosen.items.size(), 1u);
    EXPECT_EQ(chosen.items[0].displayName, "yarn");
    EXPECT_EQ(chosen.items[0].reason, std::string("yarn") + devReason);
    EXPECT_EQ(chosen.reports.size(), 1u);
}

// The category object is created before the browser folders are and still finds them, so the
// targets have to be worked out at each call and not in the constructor.
TEST(PrivacyTracesCategory, BuildsItsTargetsFromTheHomeFolderAtEachScan)
{
    FixtureHome home;
    const PrivacyTracesCategory category;
    EXPECT_EQ(category.id(), "privacy-traces");
    EXPECT_EQ(category.displayName(), "Privacy Traces");
    EXPECT_EQ(category.riskLevel(), CleanupRiskLevel::review);
    // Seven targets are there without a browser profile. The others depend on the profile folders
    // found on the disk.
    EXPECT_EQ(run(category).reports.size(), 7u);

    const auto chrome = home / "Library/Application Support/Google/Chrome";
    const auto gpu = writeFile(chrome / "Default/GPUCache/data_0", 5000);
    const auto script = writeFile(chrome / "Profile 1/Service Worker/ScriptCache/x", 5000);
    // A hidden folder does count as a Chrome profile, although hidden files are left out of sizes.
    // Local State, on the next line, is a file and adds no targets.
    fs::create_directories(chrome / ".hidden-profile");
    writeFile(chrome / "Local State", 100);
    const auto firefox = home / "Library/Application Support/Firefox/Profiles";
    const auto cache2 = writeFile(firefox / "abc.default/cache2/entries/1", 5000);
    // A profile without a cache folder still adds a target, but there is nothing to measure and so
    // no item.
    fs::create_directories(firefox / "no-cache.default");
    const auto history = writeFile(home / "Library/Safari/History.db", 8000);
    const auto recents = writeFile(
        home / "Library/Application Support/com.apple.sharedfilelist/ApplicationRecentDocuments/x",
        1000);
    // Nothing but a hidden file is in this folder, so it must not show up among the expected items
    // below.
    writeFile(home / "Library/Caches/com.apple.QuickLook.thumbnailcache/.only-hidden", 9000);

    const auto targets = category.privacyTargets();
    // One fixed target comes first, then 3 Chrome folders with 6 caches each, 2 Firefox profiles
    // with one cache each, and 6 more fixed targets: 27 in all. The Chrome folders come in byte
    // order (".hidden-profile", "Default", "Profile 1"), so their blocks start at 1, 7 and 13, and
    // index 18 is the last cache of the third block.
    ASSERT_EQ(targets.size(), 1u + 18u + 2u + 6u);
    EXPECT_EQ(targets[1].label, "Chrome .hidden-profile — GPU Cache");
    EXPECT_EQ(targets[7].label, "Chrome Default — GPU Cache");
    EXPECT_EQ(targets[13].location, chrome / "Profile 1/GPUCache");
    EXPECT_EQ(targets[18].label, "Chrome Profile 1 — Shared Dictionary Cache");
    EXPECT_EQ(targets[18].location, chrome / "Profile 1/Shared Dictionary/cache");
    EXPECT_EQ(targets[19].label, "Firefox abc.default — Cache");

    const auto outcome = run(category);
    // The items keep the order of the targets. Of the 27 targets, these five have something to
    // measure.
    const std::vector<std::tuple<std::string, fs::path, std::int64_t, const char *>> expected{
        {"Chrome Default — GPU Cache", chrome / "Default/GPUCache", allocated(gpu),
         regeneratedReason},
        {"Chrome Profile 1 — Service Worker Script Cache",
         chrome / "Profile 1/Service Worker/ScriptCache", allocated(script), regeneratedReason},
        {"Firefox abc.default — Cache", firefox / "abc.default/cache2", allocated(cache2),
         regeneratedReason},
        {"Safari Browsing History", home / "Library/Safari/History.db", allocated(history),
         historyReason},
        {"Per-App Recent Documents",
         home / "Library/Application Support/com.apple.sharedfilelist/ApplicationRecentDocuments",
         allocated(recents), historyReason},
    };
    ASSERT_EQ(outcome.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto &[label, path, size, reason] = expected[i];
        EXPECT_EQ(outcome.items[i].displayName, label);
        EXPECT_EQ(outcome.items[i].path, path);
        EXPECT_EQ(outcome.items[i].sizeBytes, size) << label;
        EXPECT_EQ(outcome.items[i].reason, label + reason);
    }
    // Targets that don't exist are counted too, so the number of reports follows the targets and
    // not the items.
    EXPECT_EQ(outcome.reports.size(), targets.size());
    EXPECT_EQ(outcome.reports.back().totalUnits, static_cast<std::int64_t>(targets.size()));

    // A location the caller chose keeps the history reason when it is a history location.
    const auto chosen = run(category, ScanContext{.locations = {home / "Library/Safari/History.db",
                                                                chrome / "Default/GPUCache"}});
    ASSERT_EQ(chosen.items.size(), 2u);
    // A chosen location is named after the last part of its path, "History.db" and not "Safari
    // Browsing History", while the reason still depends on which location it is.
    EXPECT_EQ(chosen.items[0].reason, std::string("History.db") + historyReason);
    EXPECT_EQ(chosen.items[1].reason, std::string("GPUCache") + regeneratedReason);
}

// The position counts as much as the content, because the ids are matched with cleanupCategoryIDs
// by index. Adding or moving a category means changing both lists and this table together.
TEST(DefaultCategories, ListsTheSixCategoriesInSmartScanOrder)
{
    const auto categories = makeDefaultCategories();
    const std::vector<std::tuple<std::string, std::string, CleanupRiskLevel>> expected{
        {"system-junk", "System Junk", CleanupRiskLevel::safe},
        {"trash-bin", "Trash / Bin", CleanupRiskLevel::safe},
        {"downloads", "Downloads", CleanupRiskLevel::review},
        {"large-old-files", "Large & Old Files", CleanupRiskLevel::review},
        {"developer-junk", "Developer Junk", CleanupRiskLevel::safe},
        {"privacy-traces", "Privacy Traces", CleanupRiskLevel::review},
    };
    ASSERT_EQ(categories.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(categories[i]->id(), std::get<0>(expected[i]));
        EXPECT_EQ(categories[i]->displayName(), std::get<1>(expected[i]));
        EXPECT_EQ(categories[i]->riskLevel(), std::get<2>(expected[i]));
        // The ids that a scheduled task may name are these categories' own.
        EXPECT_EQ(categories[i]->id(), SorrelCore::cleanupCategoryIDs[i]);
    }
    // The limits are read through the concrete type. Index 3 is the place of large-old-files in
    // the table above, and the fatal check keeps a failed cast from being dereferenced.
    const auto *largeOld = dynamic_cast<const LargeOldFilesCategory *>(categories[3].get());
    ASSERT_NE(largeOld, nullptr);
    EXPECT_EQ(largeOld->minimumSizeBytes(), 100'000'000);
    EXPECT_EQ(largeOld->staleAfterDays(), 180);
    EXPECT_EQ(largeOld->maxItems(), 500);
}

// The scan with one walking thread is the reference. With 2 and 8 threads the items, the reports
// and the way the call ends have to be the same, order included, also when the scan is cancelled
// from its own progress callback.
TEST(LargeOldFilesCategory, GivesTheSameResultsWhateverTheNumberOfWalkingThreads)
{
    FixtureHome home;
    int made = 0;
    for (const auto *root : {"Downloads", "Documents", "Pictures"}) {
        setModified(writeFile(home / root / "top-level.txt", 10), daysAgo(400));
        // The folders hold 1, 2, 3, 1, 2, 3 and so on files, 24 in twelve folders, which makes 25
        // for each root with top-level.txt. Numbering from 10 keeps the names equally long, so
        // that name order is number order.
        for (int folder = 0; folder < 12; ++folder) {
            for (int file = 0; file < folder % 3 + 1; ++file) {
                const auto path = home / root / ("folder-" + std::to_string(10 + folder)) /
                                  ("sub-" + std::to_string(file)) / ("f" + std::to_string(file));
                // Each file gets a date of its own, starting 200 days back and going further, so
                // all of them are past the 180 days.
                setModified(writeFile(path, 10), daysAgo(200 + made++));
            }
        }
    }
    // A new, small file: the walk examines it, but it must not change the number of items.
    writeFile(home / "Documents/folder-13/fresh.txt", 10);

    struct Run
    {
        std::vector<std::string> paths;
        std::vector<ScanProgress> reports;
        bool threw = false;
    };
    // Records what a scan does, a thrown cancellation included, so that two scans can be compared.
    // cancelAfter is compared with itemsFound, so -1 matches no report and leaves the scan to
    // finish.
    const auto scan = [&](unsigned threads, std::int64_t maxItems, std::int64_t cancelAfter) {
        Run run;
        // Atomic, because the callback sets it while walking threads may be reading it through
        // isCancelled.
        std::atomic<bool> cancelled = false;
        const LargeOldFilesCategory category(FileManager{.measuringThreads = threads}, 100'000'000,
                                             180, maxItems);
        const ScanContext context{.excludedPaths = {home / "Documents/folder-12"},
                                  .isCancelled = [&cancelled] { return cancelled.load(); }};
        try {
            // The paths are added after scan() has returned, so a cancelled scan leaves them empty
            // but keeps the reports that came before it.
            for (const auto &item : category.scan(context, [&](const ScanProgress &p) {
                     run.reports.push_back(p);
                     if (p.itemsFound == cancelAfter)
                         cancelled = true;
                 }))
                run.paths.push_back(fs::relative(item.path, home.path()).string());
        } catch (const SorrelCore::ScanCancelledError &) {
            run.threw = true;
        }
        return run;
    };
    struct Case
    {
        std::int64_t maxItems;
        std::int64_t cancelAfter;
        std::size_t expectedItems;
        bool throws;
    };
    // 72 is 3 times 25 less the three files of the excluded folder-12 (2 % 3 + 1 = 3). A
    // cancellation at item 72 comes after the last entry, so the list is returned. At item 71 one
    // more entry follows, and the scan throws.
    const std::vector<Case> cases{
        {500, -1, 72, false},
        {30, -1, 30, false},
        {1, -1, 1, false},
        {500, 7, 0, true},
        {500, 72, 72, false},
        {500, 71, 0, true},
        // Cancelled at the file that fills the list: in the middle of a folder's walk, and at
        // the last file of the first root (the next root is never entered).
        {5, 5, 0, true},
        {25, 25, 25, false},
    };
    // Taken before the first scan, as the baseline that shows whether a scan leaves threads
    // running.
    const auto threadsBefore = threadCount();
    for (const auto &c : cases) {
        // The reference is itself checked against the table first, so that an error shared by
        // every thread count does not go unnoticed.
        const auto one = scan(1, c.maxItems, c.cancelAfter);
        EXPECT_EQ(one.paths.size(), c.expectedItems) << c.maxItems << " " << c.cancelAfter;
        EXPECT_EQ(one.threw, c.throws) << c.maxItems << " " << c.cancelAfter;
        for (const unsigned threads : {2u, 8u}) {
            const auto many = scan(threads, c.maxItems, c.cancelAfter);
            // Every walking thread has ended when the call returns, a cancelled call too.
            EXPECT_EQ(threadCountOnceEnded(threadsBefore), threadsBefore)
                << threads << " " << c.cancelAfter;
            EXPECT_EQ(many.paths, one.paths)
                << threads << " " << c.maxItems << " " << c.cancelAfter;
            EXPECT_EQ(many.reports, one.reports) << threads << " " << c.maxItems;
            EXPECT_EQ(many.threw, one.threw) << threads << " " << c.maxItems;
        }
    }
}

TEST(LargeOldFilesCategory, AsksForCancellationAtTheNextEntryTheWalkExamines)
{
    // Every file is stale; the progress callback cancels when the named file is reported. The
    // walk examines a folder's entries by name before entering its sub-folders, and asks for
    // cancellation at each entry it examines (before it checks whether the list is full).
    FixtureHome home;
    // Ten bytes can't reach the minimum of 100,000,000, so these files are items by age alone.
    const auto stale = [&](const char *relative) {
        setModified(writeFile(home / relative, 10), daysAgo(300));
    };
    stale("one/a/file-1");
    fs::create_directories(home / "one/b");
    // Hidden entries are not examined, so no question is asked in this folder, nor in the empty
    // one/b. A cancellation at one/a/file-1 therefore has no effect.
    writeFile(home / "one/c/.hidden", 10);
    stale("two/a/file-1");
    stale("two/a/file-2");
    stale("two/b/file-3");
    stale("three/file-1");
    // The folder three/a is examined along with file-1, before the walk goes into it, so the
    // question that fails the scan is the one for this file.
    stale("three/a/file-2");
    stale("four/x/file-1");

    struct Case
    {
        const char *name;
        std::vector<const char *> roots;
        std::int64_t maxItems;
        const char *cancelAt;
        bool throws;
    };
    // The limits 2 and 3 show the boundary. With 2, two/b/file-3 is still ahead in the same root,
    // and its question is asked although the list is full. With 3, the next entry would be in the
    // root four, which is not entered, so the scan returns normally.
    const std::vector<Case> cases{
        {"only empty and hidden-only folders follow the file", {"one"}, 500, "file-1", false},
        {"a later folder holds a file", {"two"}, 500, "file-2", true},
        {"the file fills the list and its folder goes on", {"two"}, 1, "file-1", true},
        {"the file fills the list and a later folder of the root holds an entry",
         {"two"},
         2,
         "file-2",
         true},
        {"the last file of the root fills the list; the next root is never entered",
         {"two", "four"},
         3,
         "file-3",
         false},
        {"a file directly in the root fills the list; a sub-folder follows",
         {"three"},
         1,
         "file-1",
         true},
        {"the last file of the last root", {"two"}, 500, "file-3", false},
    };
    for (const auto &c : cases) {
        std::vector<fs::path> roots;
        for (const auto *root : c.roots)
            roots.push_back(home / root);
        for (const unsigned threads : {1u, 8u}) {
            std::atomic<bool> cancelled = false;
            const LargeOldFilesCategory category(FileManager{.measuringThreads = threads},
                                                 100'000'000, 180, c.maxItems);
            const ScanContext context{.locations = roots,
                                      .isCancelled = [&cancelled] { return cancelled.load(); }};
            bool threw = false;
            try {
                category.scan(context, [&](const ScanProgress &p) {
                    // Comparing the file name is enough, because the name to cancel at occurs once
                    // within the roots of its case.
                    if (fs::path(*p.currentPath).filename() == c.cancelAt)
                        cancelled = true;
                });
            } catch (const SorrelCore::ScanCancelledError &) {
                threw = true;
            }
            EXPECT_EQ(threw, c.throws) << c.name << ", " << threads << " threads";
        }
    }
}
