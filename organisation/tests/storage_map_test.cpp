#include "organisation/DefaultStorageMapEngine.h"

#include "core/Errors.h"
#include "organisation/tests/support/TreeHelpers.h"
#include "platform/ProcessRunner.h"
#include "testing/StopWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace SorrelOrganisation {
namespace {

namespace fs = std::filesystem;
using SorrelCore::OperationProgress;
using SorrelOrganisationTests::allocated;
using SorrelOrganisationTests::TempHome;
using SorrelOrganisationTests::writeFile;

struct Row
{
    std::string name;
    std::int64_t size;
    bool isDirectory;
    friend bool operator==(const Row &, const Row &) = default;
};

std::ostream &operator<<(std::ostream &stream, const Row &row)
{
    return stream << row.name << " " << row.size << (row.isDirectory ? " folder" : "");
}

std::vector<Row> rows(const std::vector<SorrelCore::StorageBreakdownEntry> &entries,
                      const fs::path &folder)
{
    std::vector<Row> result;
    for (const auto &entry : entries) {
        EXPECT_EQ(entry.path(), folder / entry.name()) << entry.name();
        result.push_back({std::string(entry.name()), entry.sizeBytes, entry.isDirectory});
    }
    return result;
}

TEST(StorageMapTest, ChildrenAreMeasuredAndSortedLargestFirst)
{
    TempHome home;
    const fs::path folder = home / "Stuff";
    writeFile(folder / "big.bin", std::string(300000, 'b'));
    writeFile(folder / "Movies" / "one.mov", std::string(100000, 'm'));
    writeFile(folder / "Movies" / "deep" / "two.mov", std::string(50000, 'm'));
    writeFile(folder / "Movies" / ".hidden.mov", std::string(400000, 'h'));
    writeFile(folder / "Movies" / ".cache" / "x", std::string(400000, 'h'));
    writeFile(folder / "Only Hidden" / ".a", std::string(9000, 'h'));
    fs::create_directories(folder / "Only Hidden" / "empty");
    writeFile(folder / "Tool.app" / "Contents" / "MacOS" / "tool", std::string(20000, 't'));
    writeFile(folder / "a-equal.txt", std::string(5000, 'e'));
    writeFile(folder / "b-equal.txt", std::string(5000, 'e'));
    writeFile(folder / ".secret", std::string(900000, 's'));
    fs::create_symlink(folder / "Movies", folder / "link to movies");
    // A sparse file takes less than its length; its allocated size counts.
    {
        std::FILE *sparse = std::fopen((folder / "sparse.img").c_str(), "w");
        ASSERT_EQ(ftruncate(fileno(sparse), 50'000'000), 0);
        std::fclose(sparse);
    }

    const std::int64_t movies = allocated(folder / "Movies" / "one.mov") +
                                allocated(folder / "Movies" / "deep" / "two.mov");
    const std::vector<Row> expectedByName = {
        {"Movies", movies, true},
        {"Only Hidden", 0, true},
        {"Tool.app", allocated(folder / "Tool.app" / "Contents" / "MacOS" / "tool"), true},
        {"a-equal.txt", allocated(folder / "a-equal.txt"), false},
        {"b-equal.txt", allocated(folder / "b-equal.txt"), false},
        {"big.bin", allocated(folder / "big.bin"), false},
        {"link to movies", allocated(folder / "link to movies"), false},
        {"sparse.img", allocated(folder / "sparse.img"), false},
    };
    std::vector<Row> expected = expectedByName;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Row &a, const Row &b) { return a.size > b.size; });
    ASSERT_EQ(allocated(folder / "a-equal.txt"), allocated(folder / "b-equal.txt"));
    ASSERT_LT(allocated(folder / "sparse.img"), 50'000'000);

    const DefaultStorageMapEngine engine;
    std::vector<OperationProgress> reports;
    const auto entries =
        engine.breakdown(folder, [&](const OperationProgress &p) { reports.push_back(p); });
    EXPECT_EQ(rows(entries, folder), expected);
    ASSERT_EQ(reports.size(), expectedByName.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i],
                  (OperationProgress{.unitsCompleted = static_cast<std::int64_t>(i) + 1,
                                     .totalUnits = static_cast<std::int64_t>(reports.size()),
                                     .currentItemLabel = expectedByName[i].name}))
            << i;
    }
    // Every call makes new identities.
    const auto again = engine.breakdown(folder);
    EXPECT_EQ(rows(again, folder), expected);
    EXPECT_NE(again.front().id, entries.front().id);
}

// What `du -s --block-size=1` counts for a folder (allocated sizes, each file once however many
// names it has there, every folder's own blocks too), less the folders' own blocks, which the map
// leaves out: the same rule over the same entries (the fixtures hold no hidden entries).
std::int64_t duFilesOnly(const fs::path &folder)
{
    const auto du =
        SorrelPlatform::runProcess("/usr/bin/du", {"-s", "--block-size=1", folder.string()});
    EXPECT_EQ(du.status, 0) << du.output;
    std::int64_t bytes = std::stoll(du.output);
    bytes -= allocated(folder);
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_directory() && !entry.is_symlink())
            bytes -= allocated(entry.path());
    }
    return bytes;
}

// A file with several names (hard links) was counted once per name, so a folder showed more
// than du shows for it.
TEST(StorageMapTest, AFileWithSeveralNamesCountsOnceInAFolderAsDuCountsIt)
{
    TempHome home;
    const fs::path folder = home / "usr";
    const std::string bytes(60000, 'd');
    writeFile(folder / "lib" / "driver.so", bytes);
    for (const char *name : {"driver-2.so", "x/driver-3.so", "x/y/driver-4.so"}) {
        fs::create_directories((folder / "lib" / name).parent_path());
        fs::create_hard_link(folder / "lib" / "driver.so", folder / "lib" / name);
    }
    writeFile(folder / "lib" / "copy.so", bytes);
    writeFile(folder / "lib" / "x" / "other.so", std::string(9000, 'o'));
    // A name in a second child folder: each child is a tree measured on its own.
    fs::create_directories(folder / "share");
    fs::create_hard_link(folder / "lib" / "driver.so", folder / "share" / "driver.so");
    writeFile(folder / "share" / "own.txt", std::string(5000, 's'));

    const std::int64_t driver = allocated(folder / "lib" / "driver.so");
    ASSERT_GT(driver, 0);
    const std::int64_t lib =
        driver + allocated(folder / "lib" / "copy.so") + allocated(folder / "lib/x/other.so");
    const std::int64_t share = driver + allocated(folder / "share" / "own.txt");
    const auto entries = DefaultStorageMapEngine().breakdown(folder);
    EXPECT_EQ(rows(entries, folder),
              (std::vector<Row>{{"lib", lib, true}, {"share", share, true}}));
    EXPECT_EQ(lib, duFilesOnly(folder / "lib"));
    EXPECT_EQ(share, duFilesOnly(folder / "share"));
}

// A folder of more children than one thread examines or makes entries for at a time gives what
// one child after another would: every child, sizes by name, largest first, equal sizes in name
// order, a progress report per child in name order.
TEST(StorageMapTest, AFolderOfManyChildrenIsListedWhole)
{
    TempHome home;
    const fs::path folder = home / "Many";
    constexpr int children = 9000;
    std::vector<Row> expected;
    for (int child = 0; child < children; ++child) {
        const std::string name = "c" + std::to_string(100000 + child);
        if (child % 1000 == 7) {
            writeFile(folder / name / "inside", std::string(child, 'f'));
            expected.push_back({name, allocated(folder / name / "inside"), true});
        } else {
            writeFile(folder / name, std::string(child % 5 == 0 ? 9000 : child % 3, 'x'));
            expected.push_back({name, allocated(folder / name), false});
        }
    }
    std::vector<std::string> labels;
    std::int64_t lastUnit = 0;
    const auto entries =
        DefaultStorageMapEngine().breakdown(folder, [&](const OperationProgress &progress) {
            labels.push_back(*progress.currentItemLabel);
            EXPECT_EQ(progress.unitsCompleted, ++lastUnit);
            EXPECT_EQ(progress.totalUnits, children);
        });
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Row &a, const Row &b) { return a.size > b.size; });
    EXPECT_EQ(rows(entries, folder), expected);
    ASSERT_EQ(labels.size(), static_cast<std::size_t>(children));
    EXPECT_TRUE(std::is_sorted(labels.begin(), labels.end()));
    std::set<SorrelCore::Uuid> ids;
    for (const auto &entry : entries)
        ids.insert(entry.id);
    EXPECT_EQ(ids.size(), entries.size());
}

TEST(StorageMapTest, NothingToListGivesNothingAndNoProgress)
{
    TempHome home;
    fs::create_directories(home / "empty");
    writeFile(home / "file.txt", "x");
    writeFile(home / "only-hidden" / ".a", "x");
    const DefaultStorageMapEngine engine;
    for (const fs::path &folder :
         {home / "empty", home / "missing", home / "file.txt", home / "only-hidden"}) {
        int reports = 0;
        std::stop_source stopped;
        stopped.request_stop();
        EXPECT_TRUE(engine.breakdown(folder, [&](const OperationProgress &) { ++reports; }).empty())
            << folder;
        // Cancellation is only looked at before a child is measured.
        EXPECT_TRUE(engine.breakdown(folder, {}, stopped.get_token()).empty()) << folder;
        EXPECT_EQ(reports, 0) << folder;
    }
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(engine.breakdown(home.path(), {}, stopped.get_token()),
                 SorrelCore::ScanCancelledError);
}

TEST(StorageMapTest, FoldersSlowerThanTheLimitGiveWhatTheyCountedSoFar)
{
    TempHome home;
    const fs::path folder = home / "d";
    // More slow folders than measuring threads, so that the later ones wait for a thread.
    const std::vector<std::string> slow = {"Huge-1", "Huge-2", "Huge-3",
                                           "Huge-4", "Huge-5", "Huge-6"};
    for (const auto &name : slow)
        writeFile(folder / name / "x", std::string(10000, 'x'));
    writeFile(folder / "Quick" / "y", std::string(10000, 'y'));
    writeFile(folder / "small.txt", "s");

    // A slow measure counts until it is told to stop, which only its limit can do, and then
    // answers what it has counted.
    constexpr std::int64_t countedSoFar = 1'000'000;
    std::atomic<int> stopped = 0;
    const DefaultStorageMapEngine engine(
        [&stopped](const fs::path &path, std::stop_token stop) -> std::int64_t {
            // The quick folder is measured in full even if a loaded machine lets its limit
            // pass first.
            if (!path.filename().string().starts_with("Huge"))
                return DefaultStorageMapEngine::storageDirectorySize(path, {});
            if (!SorrelTesting::waitForStop(stop))
                return -1;
            ++stopped;
            return countedSoFar;
        },
        0.2);
    const auto entries = engine.breakdown(folder);

    std::vector<Row> expected;
    for (const auto &name : slow)
        expected.push_back({name, countedSoFar, true});
    expected.push_back({"Quick", allocated(folder / "Quick" / "y"), true});
    expected.push_back({"small.txt", allocated(folder / "small.txt"), false});
    EXPECT_EQ(rows(entries, folder), expected);
    EXPECT_EQ(stopped.load(), static_cast<int>(slow.size()));
}

TEST(StorageMapTest, AFolderThatOverranTheLimitKeepsItsAnswerWhenAskedForLate)
{
    // A measure that could not stop at its limit, and finished while a slow progress handler
    // held the breakdown, gives what it counted like any other. With a limit of zero every
    // measure has overrun it from its start; B ends only once A is being reported, and the
    // handler holds the breakdown until B has ended.
    TempHome home;
    const fs::path folder = home / "d";
    writeFile(folder / "A" / "x", "x");
    writeFile(folder / "B" / "y", "y");
    auto reportingA = std::make_shared<std::promise<void>>();
    auto bEnded = std::make_shared<std::promise<void>>();
    const DefaultStorageMapEngine engine(
        [aReported = reportingA->get_future().share(), bEnded](const fs::path &path,
                                                               std::stop_token) -> std::int64_t {
            if (path.filename() == "B") {
                aReported.wait_for(std::chrono::seconds(60));
                bEnded->set_value();
            }
            return 1000;
        },
        0.0);
    std::future<void> bEnd = bEnded->get_future();
    bool held = false;
    const auto entries = engine.breakdown(folder, [&](const OperationProgress &progress) {
        if (progress.currentItemLabel != "A" || std::exchange(held, true))
            return;
        reportingA->set_value();
        EXPECT_EQ(bEnd.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    });
    EXPECT_EQ(rows(entries, folder), (std::vector<Row>{{"A", 1000, true}, {"B", 1000, true}}));
}

} // namespace
} // namespace SorrelOrganisation
