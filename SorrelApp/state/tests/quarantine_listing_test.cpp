/*
 * Checks what readQuarantineListing gives when the quarantine database can be read and when it
 * cannot. Each case prepares a database in its own folder, wraps it in a SQLiteQuarantineStore and
 * reads the listing with a fallback function at hand. A readable store yields its own records and
 * no failure; an unreadable one yields the fallback's items together with a sentence naming the
 * cause. Opening must not throw for a bad file, because the failure is expected in the listing.
 */
#include "SorrelApp/state/QuarantineListing.h"

#include "core/Uuid.h"
#include "persistence/Database.h"
#include "persistence/DatabaseError.h"
#include "persistence/SQLiteQuarantineStore.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using SorrelApp::QuarantineListing;
using SorrelCore::QuarantineItem;
using SorrelPersistence::Database;

// Each call makes a new id, so two items with the same name still differ; the test therefore keeps
// its items in variables and compares against those. The times are fixed, and the retention span
// is 1,802,592,000 - 1,800,000,000 = 2,592,000 seconds, or 30 days.
QuarantineItem itemNamed(const std::string &name)
{
    return {.id = SorrelCore::Uuid::generate(),
            .originalPath = "/home/u/Downloads/" + name,
            .quarantinedPath = "/home/u/.local/share/Quarantine/F/" + name,
            .categoryID = "downloads",
            .sizeBytes = 4,
            .checksum = {},
            .quarantinedAt = SorrelCore::fromUnixSeconds(1'800'000'000),
            .retentionExpiresAt = SorrelCore::fromUnixSeconds(1'802'592'000)};
}

TEST(QuarantineListing, AStoreThatCannotBeReadIsSaidInPlainWordsAndItsItemsStillListed)
{
    // A damaged database showed "Quarantine is empty", or at best stepFailed("file is not a
    // database").
    SorrelTesting::TempHome home("home");
    const QuarantineItem recorded = itemNamed("recorded.txt");
    const QuarantineItem described = itemNamed("described.txt");
    // The fallback handed to readQuarantineListing. It returns a different item from the recorded
    // one, so the listing shows which source was used: the readable case expects the recorded item
    // alone, with nothing merged in from here.
    const auto describedItems = [&] { return std::vector<QuarantineItem>{described}; };
    const std::string prefix = "The quarantine's records could not be read: ";
    // Declared outside the cases so that the connection, and with it the open exclusive
    // transaction, outlives the lambda that makes it. Were it local to the lambda, the lock would
    // be gone before the store is read.
    std::shared_ptr<Database> holder; // another connection, holding its lock
    // Each case gives the database the store reads, as it was left.
    const struct
    {
        const char *name;
        // Called inside the loop, after the case's folder has been created, and not while the
        // table is being built.
        std::function<std::shared_ptr<Database>(const fs::path &folder)> database;
        std::vector<QuarantineItem> items;
        std::optional<std::string> failure;
    } cases[] = {
        {"a database that reads",
         [&](const fs::path &folder) {
             auto database = std::make_shared<Database>(folder / "Sorrel.sqlite3");
             SorrelPersistence::SQLiteQuarantineStore(database).save(recorded);
             return database;
         },
         {recorded},
         std::nullopt},
        {"a file that is not a database",
         [](const fs::path &folder) {
             SorrelTesting::writeFile(folder / "Sorrel.sqlite3", std::string(8192, 'x'));
             return Database::openNowOrLater(folder / "Sorrel.sqlite3");
         },
         {described},
         prefix + "the database file is damaged."},
        {"a database cut short",
         [&](const fs::path &folder) {
             {
                 // The inner block closes this store and its connection before the file is cut.
                 // With 2000 rows that each hold a name of over 100 characters twice, the database
                 // is far larger than the 3 * 4096 = 12,288 bytes kept, so records are certain to
                 // be lost.
                 SorrelPersistence::SQLiteQuarantineStore store(
                     std::make_shared<Database>(folder / "Sorrel.sqlite3"));
                 for (int index = 0; index < 2000; ++index)
                     store.save(itemNamed(std::string(100, 'n') + std::to_string(index)));
             }
             fs::resize_file(folder / "Sorrel.sqlite3", 3 * 4096);
             return Database::openNowOrLater(folder / "Sorrel.sqlite3");
         },
         {described},
         prefix + "the database file is damaged."},
        {"a database another program holds",
         [&](const fs::path &folder) {
             holder = std::make_shared<Database>(folder / "Sorrel.sqlite3");
             holder->exec("BEGIN EXCLUSIVE");
             return Database::openNowOrLater(folder / "Sorrel.sqlite3",
                                             std::chrono::milliseconds(10));
         },
         {described},
         prefix + "another program is using the database."},
        {"a folder where the file should be",
         [](const fs::path &folder) {
             fs::create_directories(folder / "Sorrel.sqlite3");
             return Database::openNowOrLater(folder / "Sorrel.sqlite3");
         },
         {described},
         prefix + "the database file cannot be opened."},
        {"Sorrel's data folder a link",
         [&](const fs::path &) {
             // This case ignores its folder and opens the default database, so the link has to
             // stand at the data folder's place in the temporary home before the open. The
             // expected text repeats that same path.
             const fs::path support = home.home() / ".local/share/com.quillmere.Sorrel";
             fs::create_directories(home / "elsewhere");
             fs::create_directories(support.parent_path());
             fs::create_directory_symlink(home / "elsewhere", support);
             return Database::openNowOrLater();
         },
         {described},
         prefix + "Sorrel's data folder cannot be used (A symbolic link stands at " +
             (home.home() / ".local/share/com.quillmere.Sorrel").native() +
             "; it is not followed)."},
    };
    int index = 0;
    for (const auto &c : cases) {
        const fs::path folder = home / std::to_string(index++);
        fs::create_directories(folder);
        const auto store =
            std::make_shared<SorrelPersistence::SQLiteQuarantineStore>(c.database(folder));
        const QuarantineListing listing = SorrelApp::readQuarantineListing(store, describedItems);
        EXPECT_EQ(listing.items, c.items) << c.name;
        EXPECT_EQ(listing.readFailure, c.failure) << c.name;
    }
    // Without a store nothing is listed and nothing failed.
    EXPECT_EQ(SorrelApp::readQuarantineListing(nullptr, describedItems), QuarantineListing{});
}

} // namespace
