/*
 * Runs the file-system quarantine engine against real files, a real SQLite database and a
 * temporary home, then checks disk, store and audit log after each operation. A request passes
 * through protection checks, a move into an item folder of its own, a journal note, a description
 * and a database record; restore and erase work from that record. Constructing an engine also
 * settles notes and descriptions found in the quarantine folder, so many tests prepare a state on
 * disk and then just build one. Replaceable steps for moving, removing, flushing and the clock let
 * tests fail, alter or observe a single moment.
 */
#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"
#include "SorrelApp/cleanup/QuarantineDescription.h"
#include "SorrelApp/cleanup/QuarantineEngineError.h"
#include "SorrelApp/cleanup/QuarantineJournal.h"
#include "SorrelApp/cleanup/UnavailableQuarantineEngine.h"
#include "core/Uuid.h"
#include "persistence/Database.h"
#include "persistence/DatabaseError.h"
#include "persistence/SQLiteAuditLogStore.h"
#include "persistence/SQLiteQuarantineStore.h"
#include "platform/FileMove.h"
#include "platform/Sha256.h"
#include "platform/UniqueFd.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using SorrelApp::FileSystemQuarantineEngine;
using SorrelApp::QuarantineEngineError;
using SorrelCore::QuarantineItem;
using SorrelCore::QuarantineResult;
using SorrelCore::ScanItem;
using SorrelPersistence::AuditLogEntry;
using SorrelPersistence::Database;
using SorrelPersistence::DatabaseError;
namespace fs = std::filesystem;
using ErrorCase = QuarantineEngineError::Case;
using SorrelPlatform::EntryAt;

// The move step that forces the copy-and-remove path, as between two file systems.
std::error_code crossDeviceMove(const EntryAt &source, const EntryAt &destination,
                                const SorrelPlatform::MoveSteps &steps)
{
    // Working on a copy of the caller's steps keeps the rest of what the engine asked of the move
    // and changes the rename alone. A test that replaced the whole set would also drop the
    // engine's other steps and check something else than the engine's own move.
    SorrelPlatform::MoveSteps forced = steps;
    // A rename between two file systems fails with this same error on Linux, and moveEntry answers
    // it by copying and then removing the source. Both ends may therefore lie on one file system,
    // and the copying path still runs.
    forced.rename = [](const EntryAt &, const EntryAt &) {
        return std::make_error_code(std::errc::cross_device_link);
    };
    return SorrelPlatform::moveEntry(source, destination, forced);
}

// A file that is missing or cannot be opened gives an empty string, not an error. Comparing with
// non-empty content therefore also proves that the file exists, while an expected empty string
// would prove nothing, so the tests write some bytes into the files they compare.
std::string readFile(const fs::path &path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

// Replaces what the file held and follows a link at the path. It makes no parent folders and
// reports no failure, so the folder must be there already; tests whose folders do not exist yet
// call SorrelTesting::writeFile instead. The temporary stream closes at the end of the statement,
// so the bytes can be read back right after the call.
void writeFile(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

void touch(const fs::path &path, time_t seconds)
{
    // utimensat takes the access time first and the modification time second; both get the same
    // whole second, which is the precision snapshot() compares. With AT_SYMLINK_NOFOLLOW a link's
    // own times are set and its target keeps its times.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Asks about the entry itself, so a link that leads nowhere still counts as existing. fs::exists
// would follow the link and answer no, which would hide a leftover link where a test expects an
// empty place.
bool entryExists(const fs::path &path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// Everything a restore must bring back of a tree: per entry its kind, permissions,
// modification time and content or link target.
std::map<std::string, std::string> snapshot(const fs::path &root)
{
    // Keyed by the path relative to the root, with "." for the root itself, so snapshots of one
    // tree at two different places compare equal. A map also makes the comparison independent of
    // the order in which the file system lists entries. A missing root gives the single entry "."
    // with "missing".
    std::map<std::string, std::string> entries;
    auto describe = [](const fs::path &path) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0)
            return std::string("missing");
        // The mode holds the kind of entry as well as its permissions. A regular file with mode
        // 0444, modified at 1400000000 and containing "one", becomes "33060@1400000000:file one",
        // since octal 100444 is 33060. Folders get no text after the colon: their content shows up
        // as entries of their own.
        std::string text =
            std::to_string(status.st_mode) + "@" + std::to_string(status.st_mtim.tv_sec) + ":";
        if (S_ISLNK(status.st_mode))
            text += "link " + fs::read_symlink(path).native();
        else if (S_ISREG(status.st_mode))
            text += "file " + readFile(path);
        return text;
    };
    entries["."] = describe(root);
    // Asking for the root's own status keeps a root that is a link from being walked: it is
    // described by its target's text and nothing behind it is read. Links met inside the tree are
    // not entered either, which is the iterator's default.
    if (fs::is_directory(fs::symlink_status(root))) {
        for (const auto &entry : fs::recursive_directory_iterator(root))
            entries[entry.path().lexically_relative(root).native()] = describe(entry.path());
    }
    return entries;
}

std::vector<std::string> namesIn(const fs::path &folder)
{
    std::vector<std::string> names;
    // Passing an error code makes a folder that does not exist, or a name that is a plain file,
    // give an empty list where the iterator would otherwise throw. Tests rely on both: they list
    // the quarantine before an engine has made it, and they ask for the content of whatever name
    // they find there.
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

// The names in `folder` that are not among `before`.
std::vector<std::string> namesAddedTo(const fs::path &folder,
                                      const std::vector<std::string> &before)
{
    // Keeps the sorted order of namesIn and says nothing of names that have gone since `before`.
    // Tests that run several cases in one home take the list before each case, because item
    // folders of earlier cases stay behind.
    std::vector<std::string> added;
    for (const std::string &name : namesIn(folder)) {
        if (std::find(before.begin(), before.end(), name) == before.end())
            added.push_back(name);
    }
    return added;
}

using SorrelTesting::runWithoutPrivileges;

// A temporary home with Sorrel's data folder in it, a real database file there, and the
// engine on the default quarantine folder.
class QuarantineEngineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The folder comes before the database, since SQLite creates a missing file but not the
        // folders above it. The two stores share one connection, and a trigger created through
        // m_database becomes part of the database's schema, so it also acts on writes from other
        // connections to the same file.
        m_support = m_home / ".local/share/com.quillmere.Sorrel";
        fs::create_directories(m_support);
        fs::create_directories(m_home / "Downloads");
        m_database = std::make_shared<Database>(m_support / "Sorrel.sqlite3");
        m_store = std::make_shared<SorrelPersistence::SQLiteQuarantineStore>(m_database);
        m_auditLog = std::make_shared<SorrelPersistence::SQLiteAuditLogStore>(m_database);
    }

    // Building the engine is an action in itself: it looks through the quarantine folder and
    // settles what it finds, so tests that want "the next start" call this and drop the result.
    // The std::nullopt selects the engine's default folder, which must be the one root() names,
    // and 30 is the retention in days.
    std::unique_ptr<FileSystemQuarantineEngine>
    makeEngine(FileSystemQuarantineEngine::MoveStep move = {}, bool withAuditLog = true)
    {
        return std::make_unique<FileSystemQuarantineEngine>(
            m_store, withAuditLog ? m_auditLog : nullptr, std::nullopt, 30, std::move(move));
    }

    // Spelled out here and not asked of the engine, so the tests also check which folder the
    // engine picks by default. It depends on the data folder under the temporary home, which is
    // why the home has to be in place before an engine is built.
    fs::path root() const { return m_support / "Quarantine"; }

    // What a quarantine killed after its move leaves: Downloads/moved.txt in an item folder
    // that no record lists, beside its note. Gives the item folder's name.
    std::string leaveMovedItemWithItsNote() const
    {
        SorrelTesting::writeFile(m_home / "Downloads/moved.txt", "moved");
        // Item folder and note belong together through their names: the note is the folder's
        // identifier followed by ".pending". The note written here is just the original path as
        // plain text, a form that recovery accepts as it does the text of a QuarantineJournal. A
        // plain rename is enough to stand for the move, as both folders are in one home.
        const std::string folder = SorrelCore::Uuid::generate().toText();
        SorrelTesting::writeFile(root() / (folder + ".pending"),
                                 (m_home / "Downloads/moved.txt").native());
        fs::create_directories(root() / folder);
        fs::rename(m_home / "Downloads/moved.txt", root() / folder / "moved.txt");
        return folder;
    }

    // The size is what a scan claims, not what the file measures, and the engine is expected to
    // carry it through unchanged: the round-trip test passes 5000 even for a small folder and
    // finds 5000 in the record. Each call draws a new identifier, so two items for one path
    // differ.
    static ScanItem scanItem(const fs::path &path, std::int64_t size = 4096)
    {
        return ScanItem{.id = SorrelCore::Uuid::generate(),
                        .path = path,
                        .displayName = path.filename().native(),
                        .sizeBytes = size,
                        .categoryID = "system-junk"};
    }

    // The entries of the operations themselves, without the lines of their journal.
    std::vector<AuditLogEntry> auditEntries() const
    {
        std::vector<AuditLogEntry> entries;
        // The tests count on -1 reading the log without a limit and on the newest entry coming
        // first, so entries[0] is the latest operation. Journal and recovery lines are left out
        // because their number depends on how a move went, for example on whether it was a rename
        // or a copy.
        for (AuditLogEntry &entry : m_auditLog->recent(-1)) {
            if (entry.eventType != FileSystemQuarantineEngine::phaseEvent &&
                entry.eventType != FileSystemQuarantineEngine::recoveryEvent)
                entries.push_back(std::move(entry));
        }
        return entries;
    }

    // Declared first so that it goes last: removes the tree, read-only folders included, and
    // gives HOME and XDG_DATA_HOME back.
    SorrelTesting::TempHome m_temp{"home"};
    // These two are read from m_temp by their initialisers, which run in the order of declaration.
    // Moving them above m_temp would read an object that has not been built yet.
    fs::path m_base = m_temp.path();
    fs::path m_home = m_temp.home();
    fs::path m_support;
    // The two stores hold this connection too, so a test that replaces or damages the database
    // file first resets all three pointers; otherwise the old connection would stay open on the
    // file that is taken away.
    std::shared_ptr<Database> m_database;
    std::shared_ptr<SorrelPersistence::SQLiteQuarantineStore> m_store;
    std::shared_ptr<SorrelPersistence::SQLiteAuditLogStore> m_auditLog;
};

// Takes five kinds of item through quarantine and restore with each of two ways of moving, ten
// round trips in all. Each trip compares full snapshots before, inside the quarantine and after,
// so a permission, a time or a link lost by the copying way shows up even where the content is
// right.
TEST_F(QuarantineEngineTest, QuarantineAndRestoreBringBackEveryKindOfItem)
{
    struct Kind
    {
        const char *name;
        std::string fileName;
        // A plain function pointer, so the lambdas below cannot capture anything; what they need
        // of the fixture, the home folder, comes in as an argument.
        void (*make)(const fs::path &path, const fs::path &home);
    };
    const Kind kinds[] = {
        {"file", "a.bin",
         [](const fs::path &path, const fs::path &) {
             writeFile(path, std::string(5000, 'x'));
             touch(path, 1500000000);
         }},
        {"folder with a link and read-only parts", "Cache Folder",
         [](const fs::path &path, const fs::path &) {
             fs::create_directories(path / "sub/deeper");
             writeFile(path / "sub/one.txt", "one");
             writeFile(path / "sub/deeper/.hidden", "two");
             fs::create_symlink("../sub/one.txt", path / "sub/deeper/link");
             fs::permissions(path / "sub/one.txt", fs::perms(0444));
             touch(path / "sub/one.txt", 1400000000);
             // Order matters here. Creating an entry changes its folder's modification time, so
             // the time is set once the hidden file and the link exist; the folder turns read-only
             // last, because an ordinary user could not add entries to it afterwards. Changing
             // permissions leaves the modification time alone.
             touch(path / "sub/deeper", 1300000000);
             fs::permissions(path / "sub/deeper", fs::perms(0555));
         }},
        {"symbolic link", "shortcut",
         [](const fs::path &path, const fs::path &home) {
             writeFile(home / "target.txt", "target");
             fs::create_symlink(home / "target.txt", path);
         }},
        {"name with spaces", "my report (final).pdf",
         [](const fs::path &path, const fs::path &) { writeFile(path, "pdf"); }},
        {"name that is not UTF-8", std::string("bad\xff\xfe name"),
         [](const fs::path &path, const fs::path &) { writeFile(path, "bytes"); }},
    };
    struct Move
    {
        const char *name;
        FileSystemQuarantineEngine::MoveStep step;
    };
    // An empty step leaves the engine to its own move, which is a rename here because the
    // quarantine and Downloads lie in the same home. The second entry takes the copying way for
    // the same five kinds.
    const Move moves[] = {{"rename", {}}, {"across file systems", crossDeviceMove}};

    for (const Move &move : moves) {
        auto engine = makeEngine(move.step);
        for (const Kind &kind : kinds) {
            const std::string label = std::string(kind.name) + ", " + move.name;
            const fs::path original = m_home / "Downloads" / kind.fileName;
            kind.make(original, m_home);
            // Taken before the request, since the original is gone afterwards. The same value is
            // compared twice, with the quarantined copy and with the restored item.
            const auto before = snapshot(original);
            const auto auditCount = auditEntries().size();

            const ScanItem item = scanItem(original, 5000);
            const QuarantineResult result = engine->quarantine({item});
            ASSERT_EQ(result.quarantined.size(), 1u) << label;
            ASSERT_TRUE(result.failed.empty()) << label << ": " << result.failed[0].reason;
            const QuarantineItem &quarantined = result.quarantined[0];

            EXPECT_FALSE(entryExists(original)) << label;
            EXPECT_EQ(quarantined.originalPath, original) << label;
            EXPECT_EQ(quarantined.categoryID, "system-junk") << label;
            EXPECT_EQ(quarantined.sizeBytes, 5000) << label;
            // The default retention of 30 days is 30 × 86,400 = 2,592,000 seconds, counted from
            // the moment of the quarantine.
            EXPECT_EQ(quarantined.retentionExpiresAt - quarantined.quarantinedAt,
                      std::chrono::seconds(2'592'000))
                << label;
            const fs::path itemFolder = quarantined.quarantinedPath.parent_path();
            EXPECT_EQ(itemFolder.parent_path(), root()) << label;
            EXPECT_EQ(quarantined.quarantinedPath.filename(), kind.fileName) << label;
            // The folder name must read as an identifier and come out unchanged when written
            // again, so a name that parses but is spelled differently fails. It also has to differ
            // from the item's own identifier: the folder and the record are named independently,
            // and code must not derive one from the other.
            const auto folderID = SorrelCore::Uuid::fromText(itemFolder.filename().native());
            ASSERT_TRUE(folderID) << label;
            EXPECT_EQ(folderID->toText(), itemFolder.filename().native()) << "upper case";
            EXPECT_NE(*folderID, quarantined.id) << label;
            EXPECT_EQ(snapshot(quarantined.quarantinedPath), before) << label;
            // For a single file the checksum is the digest of its bytes and can be recomputed
            // here. Folders and links are passed over, so this test says nothing about the form
            // their checksum takes.
            if (fs::is_regular_file(fs::symlink_status(quarantined.quarantinedPath))) {
                EXPECT_EQ(quarantined.checksum,
                          SorrelPlatform::sha256Hex(readFile(quarantined.quarantinedPath)))
                    << label;
            }
            // The record read back must equal the returned item in all the fields its comparison
            // covers. A time that lost precision on its way into the database would already fail
            // here.
            EXPECT_EQ(m_store->item(quarantined.id), quarantined) << label;

            auto entries = auditEntries();
            ASSERT_EQ(entries.size(), auditCount + 1) << label;
            EXPECT_EQ(entries[0].eventType, "quarantine") << label;
            EXPECT_EQ(entries[0].subjectID, quarantined.id.toText()) << label;
            const auto detail = nlohmann::json::parse(entries[0].detail);
            EXPECT_EQ(detail.at("sizeBytes"), 5000) << label;
            EXPECT_EQ(detail.at("categoryID"), "system-junk") << label;
            // Searched in the raw text, because parsing the JSON would turn "\/" back into "/" and
            // hide whether the slashes were escaped. The part searched for starts at the home
            // folder's own name, so the random part of the temporary path does not matter.
            EXPECT_NE(entries[0].detail.find("\\/home\\/Downloads\\/"), std::string::npos)
                << entries[0].detail;

            engine->restore(quarantined);
            EXPECT_EQ(snapshot(original), before) << label;
            // Restore takes the item out but leaves its item folder in place, empty. Other tests
            // depend on this when they treat an empty item folder as one that holds nothing.
            EXPECT_TRUE(fs::is_directory(itemFolder)) << label;
            EXPECT_TRUE(namesIn(itemFolder).empty()) << label;
            EXPECT_TRUE(m_store->activeItems().empty()) << label;
            entries = auditEntries();
            ASSERT_EQ(entries.size(), auditCount + 2) << label;
            EXPECT_EQ(entries[0].eventType, "restore") << label;
            EXPECT_EQ(entries[0].subjectID, quarantined.id.toText()) << label;
            // Frees the path for the second way of moving, which uses the same names. removeTree
            // is needed because the folder kind contains a read-only folder, whose entries an
            // ordinary user could not delete with a plain recursive removal.
            SorrelPlatform::removeTree(original);
        }
    }
}

TEST_F(QuarantineEngineTest, ItemsWithTheSameNameGetTheirOwnItemFolders)
{
    fs::create_directories(m_home / "x");
    fs::create_directories(m_home / "y");
    writeFile(m_home / "x/report.pdf", "x");
    writeFile(m_home / "y/report.pdf", "y");

    // Both items keep their own last name in the quarantine, so the item folder between the root
    // and the name is what keeps them apart. The results come in the order of the request, which
    // lets the first one be checked against folder x.
    const auto result = makeEngine()->quarantine(
        {scanItem(m_home / "x/report.pdf"), scanItem(m_home / "y/report.pdf")});
    ASSERT_EQ(result.quarantined.size(), 2u);
    const fs::path first = result.quarantined[0].quarantinedPath;
    const fs::path second = result.quarantined[1].quarantinedPath;
    EXPECT_NE(first.parent_path(), second.parent_path());
    EXPECT_EQ(first.filename(), "report.pdf");
    EXPECT_EQ(second.filename(), "report.pdf");
    EXPECT_EQ(readFile(first), "x");
    EXPECT_EQ(readFile(second), "y");
    EXPECT_EQ(result.quarantined[0].originalPath, m_home / "x/report.pdf");
}

TEST_F(QuarantineEngineTest, RefusedItemsAreNotTouchedAndCreateNothing)
{
    writeFile(m_home / "Downloads/keep.txt", "keep");
    writeFile(m_home / "Downloads/gone.txt", "gone");
    fs::create_symlink("/usr/bin/true", m_home / "tool-link");
    fs::create_directories(m_home / "Library/Mail/V10");
    writeFile(m_home / "Library/Mail/V10/mbox", "mail");
    // A link in the user's folders that leads into Sorrel's own data.
    fs::create_symlink(m_support, m_home / "Downloads/sorrel-data");
    // The engine is built while gone.txt still exists and the file is deleted afterwards, as
    // between a scan and the user's request. The path is then looked at by the request itself,
    // which reports it missing.
    auto engine = makeEngine();
    fs::remove(m_home / "Downloads/gone.txt");

    struct Case
    {
        const char *name;
        fs::path path;
        std::string reason;
    };
    // The one accepted case has to stay last. The loop below pairs failed[i] with items[i] for all
    // but the final case, and that works because failures are listed in request order with no
    // success in between; a new refused case belongs above the ordinary file.
    const Case cases[] = {
        {"deleted after the scan", m_home / "Downloads/gone.txt", "sourceMissing"},
        {"no path at all", "", "sourceMissing"},
        {"link into /usr/bin", m_home / "tool-link", "protectedPath"},
        {"system folder", "/usr/sbin", "protectedPath"},
        {"mail folder", m_home / "Library/Mail/V10", "protectedPath"},
        {"Sorrel's data folder", m_support, "protectedPath"},
        {"the database", m_support / "Sorrel.sqlite3", "protectedPath"},
        {"the quarantine", root(), "protectedPath"},
        {"a folder holding Sorrel's data", m_home / ".local", "protectedPath"},
        {"the home folder", m_home, "protectedPath"},
        {"a link to Sorrel's data", m_home / "Downloads/sorrel-data", "protectedPath"},
        {"an ordinary file", m_home / "Downloads/keep.txt", ""},
    };
    std::vector<ScanItem> items;
    for (const Case &c : cases)
        items.push_back(scanItem(c.path));
    const auto result = engine->quarantine(items);

    ASSERT_EQ(result.failed.size(), std::size(cases) - 1);
    for (std::size_t index = 0; index + 1 < std::size(cases); ++index) {
        EXPECT_EQ(result.failed[index].item, items[index]) << cases[index].name;
        EXPECT_EQ(result.failed[index].reason, cases[index].reason) << cases[index].name;
    }
    ASSERT_EQ(result.quarantined.size(), 1u);
    const std::string folder = result.quarantined[0].quarantinedPath.parent_path().filename();
    // Two names are all that may be there: the item folder and its ".item" description. A refused
    // item that had already been given a folder or a note would add a third, and so would a
    // ".pending" note left by the accepted one.
    EXPECT_EQ(namesIn(root()), (std::vector<std::string>{folder, folder + ".item"}))
        << "one item folder and its description, for the ordinary file";
    EXPECT_EQ(readFile(m_home / "Library/Mail/V10/mbox"), "mail");
    EXPECT_TRUE(fs::is_symlink(m_home / "tool-link"));
    EXPECT_TRUE(fs::exists(m_support / "Sorrel.sqlite3"));
    EXPECT_EQ(m_store->activeItems().size(), 1u);

    EXPECT_EQ(engine->quarantine({}), QuarantineResult{});
}

TEST_F(QuarantineEngineTest, AFailedSaveMovesTheItemBack)
{
    fs::create_directories(m_home / "Downloads/folder/inner");
    writeFile(m_home / "Downloads/folder/inner/file", "content");
    writeFile(m_home / "Downloads/single.txt", "single");
    // The trigger aborts the insert, which comes after the item has been moved into its folder.
    // The engine is therefore caught at the point where the item is in the quarantine and no
    // record tells of it, and it has to undo the move.
    m_database->exec("CREATE TRIGGER full BEFORE INSERT ON quarantine_items "
                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    // A failure SQLite names no cause for (a trigger's abort) keeps its words in parentheses.
    const std::string reason = "the database reported an error (database or disk is full).";

    // Moving back is tried for both ways, since after a copy the original is gone too and has to
    // be copied out again with its permissions and times.
    for (const auto &move : {FileSystemQuarantineEngine::MoveStep{},
                             FileSystemQuarantineEngine::MoveStep{crossDeviceMove}}) {
        // Downloads itself changes its modification time as the items move out and back (at
        // random across a second boundary): what must come back is everything inside it.
        const auto contents = [&] {
            auto entries = snapshot(m_home / "Downloads");
            entries.erase(".");
            return entries;
        };
        const auto before = contents();
        const auto result = makeEngine(move)->quarantine(
            {scanItem(m_home / "Downloads/folder"), scanItem(m_home / "Downloads/single.txt")});
        EXPECT_TRUE(result.quarantined.empty());
        ASSERT_EQ(result.failed.size(), 2u);
        EXPECT_EQ(result.failed[0].reason, reason);
        EXPECT_EQ(result.failed[1].reason, reason);
        EXPECT_EQ(contents(), before);
    }
    // namesIn gives an empty list for a plain file, so this loop speaks of the item folders: they
    // may stay, but nothing may remain inside them once the items have gone back.
    for (const std::string &folder : namesIn(root()))
        EXPECT_TRUE(namesIn(root() / folder).empty()) << folder;
    EXPECT_TRUE(m_store->activeItems().empty());
    EXPECT_TRUE(auditEntries().empty());
}

// A process killed in the middle of a quarantine left its item moved in but unrecorded, which
// no list showed and nothing could restore.
TEST_F(QuarantineEngineTest, TheNextStartSettlesAQuarantineThatNeverEnded)
{
    struct Case
    {
        const char *name;
        bool moved;          // the item reached its item folder
        bool recorded;       // and its record was saved
        bool originalTaken;  // something else is at the original path meanwhile
        bool expectBack;     // the item is at its original path afterwards
        bool expectNoteKept; // the note and the item folder stay
    };
    const Case cases[] = {
        {"moved, not recorded", true, false, false, true, false},
        {"ended before the move", false, false, false, false, false},
        {"recorded, note not yet removed", true, true, false, false, false},
        {"moved, original path taken since", true, false, true, false, true},
    };
    // Each round lays out by hand what an interrupted quarantine leaves, then builds an engine to
    // settle it. The case whose note is kept comes last, so that no later round's engine meets
    // that note again.
    for (const Case &c : cases) {
        const std::string folderName = SorrelCore::Uuid::generate().toText();
        const fs::path original = m_home / "Downloads" / (std::string(c.name) + ".txt");
        const fs::path quarantined = root() / folderName / original.filename();
        const fs::path note = root() / (folderName + ".pending");
        fs::create_directories(root() / folderName);
        writeFile(note, original.native());
        writeFile(c.moved ? quarantined : original, "the item");
        if (c.originalTaken)
            writeFile(original, "another file");
        if (c.recorded) {
            // The record's retention ends at the moment it is saved, so it is already over when
            // the engine starts. The item must still be in its folder afterwards: settling a note
            // removes the note, not an item whose time has run out.
            const auto now = std::chrono::system_clock::now();
            m_store->save(QuarantineItem{.id = SorrelCore::Uuid::generate(),
                                         .originalPath = original,
                                         .quarantinedPath = quarantined,
                                         .categoryID = "system-junk",
                                         .sizeBytes = 8,
                                         .checksum = "",
                                         .quarantinedAt = now,
                                         .retentionExpiresAt = now});
        }
        if (!c.moved) // nothing reached the quarantine: the original stays where it is
            fs::remove(quarantined);

        makeEngine();
        // Four outcomes follow. A moved item without a record goes back and its folder is removed;
        // a note without a move loses note and folder; a recorded item stays and loses just its
        // note. With the original path taken, both files stay and so does the note, which is then
        // the one thing that says where the item came from.
        EXPECT_EQ(fs::exists(note), c.expectNoteKept) << c.name;
        if (c.expectBack) {
            EXPECT_EQ(readFile(original), "the item") << c.name;
            EXPECT_FALSE(fs::exists(root() / folderName)) << c.name;
        } else if (c.moved) {
            EXPECT_EQ(readFile(quarantined), "the item") << c.name;
        } else {
            EXPECT_FALSE(fs::exists(root() / folderName)) << c.name;
            EXPECT_EQ(readFile(original), "the item") << c.name;
        }
        if (c.originalTaken) {
            EXPECT_EQ(readFile(original), "another file") << c.name;
        }
    }
}

TEST_F(QuarantineEngineTest, NoNoteOutlivesAQuarantineWhicheverWayItEnds)
{
    writeFile(m_home / "Downloads/kept.txt", "kept");
    // The trigger's WHEN clause picks one of the three items by its path. One request then ends in
    // the three different ways: kept.txt is recorded, refused.txt fails when it is saved, and
    // missing.txt was never there.
    m_database->exec("CREATE TRIGGER once BEFORE INSERT ON quarantine_items "
                     "WHEN NEW.original_path LIKE '%refused.txt' "
                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    writeFile(m_home / "Downloads/refused.txt", "refused");
    const auto result = makeEngine()->quarantine({scanItem(m_home / "Downloads/kept.txt"),
                                                  scanItem(m_home / "Downloads/refused.txt"),
                                                  scanItem(m_home / "Downloads/missing.txt")});
    EXPECT_EQ(result.quarantined.size(), 1u);
    EXPECT_EQ(result.failed.size(), 2u);
    for (const std::string &name : namesIn(root()))
        EXPECT_FALSE(name.ends_with(".pending")) << name;
}

TEST_F(QuarantineEngineTest, AFailedSaveWithTheOriginalPathTakenKeepsBothAndSaysWhere)
{
    const fs::path original = m_home / "Downloads/report.pdf";
    writeFile(original, "first");
    m_database->exec("CREATE TRIGGER full BEFORE INSERT ON quarantine_items "
                     "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    // Another program writes a new file at the same path right after the move.
    auto engine = makeEngine([](const EntryAt &source, const EntryAt &destination,
                                const SorrelPlatform::MoveSteps &steps) {
        const std::error_code error = SorrelPlatform::moveEntry(source, destination, steps);
        // On the first move the source is the original path, which is free once the move is done,
        // so a new file goes there. A move in the other direction ends in an error because that
        // path is now occupied, and the error keeps this step from writing a second time.
        if (!error && source.path.filename() == "report.pdf" && !entryExists(source.path))
            writeFile(source.path, "second");
        return error;
    });

    const auto result = engine->quarantine({scanItem(original)});
    ASSERT_EQ(result.failed.size(), 1u);
    const auto folders = namesIn(root());
    // The second name beside the item folder starts with the folder's own name, and a prefix sorts
    // first, so folders[0] is the item folder. The item could go nowhere else, which is why it
    // stays here with "first" as its content.
    ASSERT_EQ(folders.size(), 2u);
    const fs::path kept = root() / folders[0] / "report.pdf";
    EXPECT_EQ(readFile(kept), "first");
    EXPECT_EQ(readFile(original), "second");
    EXPECT_NE(result.failed[0].reason.find(kept.native()), std::string::npos)
        << result.failed[0].reason;
    // rfind with position 0 asks whether the reason begins with this sentence. The cause comes
    // first and the place where the item is kept follows it, so a reader of the message gets both.
    EXPECT_EQ(result.failed[0].reason.rfind("the database reported an error (disk I/O error).", 0),
              0u)
        << result.failed[0].reason;

    // The kept copy tells of itself: the next start, with a store that works again, lists it.
    m_database->exec("DROP TRIGGER full");
    // Building the engine again stands for the next start. The record it makes has to carry the
    // original path as well, though no record was ever saved, so that path must come from what was
    // left beside the item folder.
    makeEngine();
    const auto listed = m_store->activeItems();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].quarantinedPath, kept);
    EXPECT_EQ(listed[0].originalPath, original);
}

TEST_F(QuarantineEngineTest, AnItemWhoseChecksumFailsGoesBackOrSaysWhereItIsKept)
{
    // A file its owner may not read moves fine but cannot be digested.
    struct Case
    {
        const char *name;
        bool originalTakenAgain;
    };
    const fs::path original = m_home / "Downloads/unreadable.bin";
    const fs::path reasonFile = m_base / "reason.txt";
    // The expected text goes through the same describeError as the engine's reasons, so the
    // comparison does not depend on the system's wording for this error.
    const std::string denied =
        SorrelPlatform::describeError(std::make_error_code(std::errc::permission_denied));
    for (const Case &c : {Case{"original path free", false}, Case{"original path taken", true}}) {
        // The first round ends with the unreadable file back at its place, so the second starts by
        // clearing it away and writing a new one with known content and permissions.
        SorrelPlatform::removeTree(original);
        writeFile(original, "secret");
        fs::permissions(original, fs::perms::none);
        const auto foldersBefore = namesIn(root());
        // A forked child goes on with this process's sequence of random identifiers: draw one
        // here so that the next child does not repeat the last child's item folder.
        SorrelCore::Uuid::generate();
        // The superuser can read a file whatever its permissions say, and the digest would then
        // succeed. The engine therefore runs in a child process without privileges, and the
        // outcome comes back as a number: 0 as expected, 1 for a wrong count of failures, 2 for an
        // exception, -1 if the privileges could not be dropped.
        const int outcome = runWithoutPrivileges(m_base, [&] {
            try {
                // The child opens the database itself and leaves the fixture's connection alone,
                // because SQLite does not allow a connection to be carried over a fork.
                auto database = std::make_shared<Database>(m_support / "Sorrel.sqlite3");
                FileSystemQuarantineEngine engine(
                    std::make_shared<SorrelPersistence::SQLiteQuarantineStore>(database),
                    std::make_shared<SorrelPersistence::SQLiteAuditLogStore>(database),
                    std::nullopt, 30,
                    [&](const EntryAt &source, const EntryAt &destination,
                        const SorrelPlatform::MoveSteps &steps) {
                        const std::error_code error =
                            SorrelPlatform::moveEntry(source, destination, steps);
                        // Comparing with the original path limits this to the move into the
                        // quarantine. It fills the place again just after the item has left, so
                        // that the item cannot go back when its checksum fails.
                        if (!error && c.originalTakenAgain && source.path == original)
                            writeFile(source.path, "newer");
                        return error;
                    });
                const auto result = engine.quarantine({scanItem(original)});
                if (result.failed.size() != 1)
                    return 1;
                // Nothing the child changes in memory reaches the parent, so the reason travels
                // through a file in the temporary folder and is compared below.
                writeFile(reasonFile, result.failed[0].reason);
                return 0;
            } catch (...) {
                return 2;
            }
        });
        if (outcome == -1)
            GTEST_SKIP() << "cannot run as an ordinary user";
        ASSERT_EQ(outcome, 0) << c.name;

        // Exactly one new name is allowed in both cases, the item folder itself. A note or a
        // description left beside it would make two, so the kept item is reachable here through
        // the reason alone.
        const auto newFolders = namesAddedTo(root(), foldersBefore);
        ASSERT_EQ(newFolders.size(), 1u) << c.name;
        const fs::path kept = root() / newFolders[0] / "unreadable.bin";
        if (c.originalTakenAgain) {
            EXPECT_EQ(readFile(original), "newer") << c.name;
            EXPECT_EQ(readFile(kept), "secret") << c.name;
            EXPECT_EQ(readFile(reasonFile),
                      denied + " (kept in the quarantine at " + kept.native() + ")")
                << c.name;
        } else {
            EXPECT_EQ(readFile(original), "secret") << c.name;
            EXPECT_FALSE(entryExists(kept)) << c.name;
            EXPECT_EQ(readFile(reasonFile), denied) << c.name;
        }
    }
    EXPECT_TRUE(m_store->activeItems().empty());
    EXPECT_TRUE(auditEntries().empty());
}

TEST_F(QuarantineEngineTest, AFailedMoveLeavesTheSourceAndSaysWhereACompleteCopyIs)
{
    const std::string busy =
        SorrelPlatform::describeError(std::make_error_code(std::errc::device_or_resource_busy));
    const std::string denied =
        SorrelPlatform::describeError(std::make_error_code(std::errc::permission_denied));
    struct Case
    {
        const char *name;
        FileSystemQuarantineEngine::MoveStep step;
        bool copyKept;
        std::string reason;
    };
    const Case cases[] = {
        {"refused outright",
         [](const EntryAt &, const EntryAt &, const SorrelPlatform::MoveSteps &) {
             // Fails before anything has been touched. The engine has already made the item folder
             // by then, so an empty folder is left and the reason is the bare error text.
             return std::make_error_code(std::errc::device_or_resource_busy);
         },
         false, busy},
        // Across file systems: the copy succeeds, the removal of the source does not.
        {"copied but the source stays",
         [](const EntryAt &source, const EntryAt &destination, const SorrelPlatform::MoveSteps &) {
             SorrelPlatform::CopyRecord copied;
             // The copy is made and then an error is returned with the source still in place. This
             // is the one case in which the item exists twice, and the engine has to tell it from
             // a plain refusal by looking at what the item folder holds.
             const std::error_code error = SorrelPlatform::copyTree(source, destination, copied);
             return error ? error : std::make_error_code(std::errc::permission_denied);
         },
         true, denied},
    };
    const fs::path original = m_home / "Downloads/stuck.txt";
    writeFile(original, "stuck");
    for (const Case &c : cases) {
        const auto foldersBefore = namesIn(root());
        const auto result = makeEngine(c.step)->quarantine({scanItem(original)});
        ASSERT_EQ(result.failed.size(), 1u) << c.name;
        const auto newFolders = namesAddedTo(root(), foldersBefore);
        ASSERT_EQ(newFolders.size(), 1u) << c.name;
        const fs::path copy = root() / newFolders[0] / "stuck.txt";
        // Both cases end in an error, and the words "kept in the quarantine at" follow just where
        // a whole copy stands in the item folder. For the refused move the exact comparison also
        // proves that no such words were added.
        if (c.copyKept) {
            EXPECT_EQ(result.failed[0].reason,
                      c.reason + " (kept in the quarantine at " + copy.native() + ")")
                << c.name;
            EXPECT_EQ(readFile(copy), "stuck") << c.name;
        } else {
            EXPECT_EQ(result.failed[0].reason, c.reason) << c.name;
            EXPECT_TRUE(namesIn(root() / newFolders[0]).empty()) << "the empty item folder stays";
        }
        EXPECT_EQ(readFile(original), "stuck") << c.name;
    }
    EXPECT_TRUE(m_store->activeItems().empty());
    EXPECT_TRUE(auditEntries().empty());
}

TEST_F(QuarantineEngineTest, RestoreRefusesAnOccupiedPathAndRecreatesMissingParents)
{
    fs::create_directories(m_home / "Projects/app/build");
    writeFile(m_home / "Projects/app/build/out.o", "object");
    writeFile(m_home / "Downloads/notes.txt", "old notes");
    auto engine = makeEngine();
    const auto result = engine->quarantine(
        {scanItem(m_home / "Projects/app/build"), scanItem(m_home / "Downloads/notes.txt")});
    ASSERT_EQ(result.quarantined.size(), 2u);
    const QuarantineItem &build = result.quarantined[0];
    const QuarantineItem &notes = result.quarantined[1];

    writeFile(m_home / "Downloads/notes.txt", "new notes");
    // Caught by hand because two things are checked, the error's case and its text, and
    // EXPECT_THROW would look at the type alone. The failure line inside the try is reached when
    // restore returns normally.
    try {
        engine->restore(notes);
        ADD_FAILURE() << "restored onto an occupied path";
    } catch (const QuarantineEngineError &error) {
        EXPECT_EQ(error.errorCase(), ErrorCase::restoreDestinationOccupied);
        EXPECT_STREQ(error.what(), "restoreDestinationOccupied");
    }
    EXPECT_EQ(readFile(m_home / "Downloads/notes.txt"), "new notes");
    EXPECT_EQ(readFile(notes.quarantinedPath), "old notes");
    EXPECT_EQ(m_store->activeItems().size(), 2u);

    // Takes away the whole chain above the item, so restore has to make Projects and Projects/app
    // again before the build folder can be put back. The refused notes.txt must still be the one
    // listed item afterwards.
    fs::remove_all(m_home / "Projects");
    engine->restore(build);
    EXPECT_EQ(readFile(m_home / "Projects/app/build/out.o"), "object");
    EXPECT_EQ(m_store->activeItems(), std::vector<QuarantineItem>{notes});
}

TEST_F(QuarantineEngineTest, EraseRemovesReadOnlyTreesAndKeepsTheItemFolder)
{
    const fs::path module = m_home / "go/pkg/mod/example.com/lib@v1.0.0";
    fs::create_directories(module / "internal");
    writeFile(module / "internal/code.go", "package internal");
    writeFile(module / "go.mod", "module example.com/lib");
    fs::create_symlink(m_home / "Downloads", module / "outside-link");
    writeFile(m_home / "Downloads/keep.txt", "keep");
    const auto result = makeEngine()->quarantine({scanItem(m_home / "go/pkg/mod")});
    // The streamed text is worked out only if the assertion fails. This is why at(0) on the list
    // of failures is fine here, although that list is empty when the item was quarantined.
    ASSERT_EQ(result.quarantined.size(), 1u) << result.failed.at(0).reason;
    const QuarantineItem item = result.quarantined[0];
    // The module cache's folders are read-only by design.
    const fs::path quarantinedModule = item.quarantinedPath / "example.com/lib@v1.0.0";
    // The permissions are taken away from the quarantined tree, after the move, so erase is the
    // step that meets read-only folders. An entry can be deleted only from a folder its user may
    // write to, so erase has to open up each folder before emptying it.
    for (const fs::path &path :
         {quarantinedModule / "internal/code.go", quarantinedModule / "go.mod"})
        fs::permissions(path, fs::perms(0444));
    for (const fs::path &path : {quarantinedModule / "internal", quarantinedModule,
                                 quarantinedModule.parent_path(), item.quarantinedPath})
        fs::permissions(path, fs::perms(0555));

    // Permissions do not hold back the superuser, so the erase runs in a child without privileges,
    // on a database connection of its own. It returns 1 if the item is still there and 2 if the
    // engine threw.
    const int outcome = runWithoutPrivileges(m_base, [&] {
        try {
            auto database = std::make_shared<Database>(m_support / "Sorrel.sqlite3");
            FileSystemQuarantineEngine engine(
                std::make_shared<SorrelPersistence::SQLiteQuarantineStore>(database),
                std::make_shared<SorrelPersistence::SQLiteAuditLogStore>(database));
            engine.permanentlyDelete(item);
            return entryExists(item.quarantinedPath) ? 1 : 0;
        } catch (...) {
            return 2;
        }
    });
    EXPECT_EQ(outcome, 0);
    EXPECT_FALSE(entryExists(item.quarantinedPath));
    EXPECT_TRUE(fs::is_directory(item.quarantinedPath.parent_path()));
    EXPECT_EQ(readFile(m_home / "Downloads/keep.txt"), "keep") << "links are not followed";
    EXPECT_TRUE(m_store->activeItems().empty());
    const auto entries = auditEntries();
    // The child wrote its entry to the same database file, and the parent reads it here through
    // its own connection. Two entries are expected: the quarantine made above and the erase made
    // by the child.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].eventType, "permanentDelete");
    EXPECT_EQ(entries[0].subjectID, item.id.toText());
    EXPECT_EQ(nlohmann::json::parse(entries[0].detail).at("quarantinedPath"),
              item.quarantinedPath.native());
}

TEST_F(QuarantineEngineTest, RestoreAndEraseActOnlyInsideTheQuarantine)
{
    writeFile(m_home / "Downloads/victim.txt", "precious");
    writeFile(m_home / "Downloads/item.txt", "item");
    auto engine = makeEngine();
    const auto result = engine->quarantine({scanItem(m_home / "Downloads/item.txt")});
    ASSERT_EQ(result.quarantined.size(), 1u);
    const QuarantineItem good = result.quarantined[0];
    const fs::path itemFolder = good.quarantinedPath.parent_path();
    // An item folder that is a link out of the quarantine.
    fs::create_symlink(m_home / "Downloads", root() / "LINKED");

    struct Case
    {
        const char *name;
        fs::path quarantinedPath;
    };
    const Case cases[] = {
        {"the root folder", "/"},
        {"empty", ""},
        {"a file outside", m_home / "Downloads/victim.txt"},
        {"climbing out", itemFolder / "../../../../Downloads/victim.txt"},
        {"the item folder itself", itemFolder},
        {"the quarantine folder", root()},
        {"through a linked item folder", root() / "LINKED/victim.txt"},
        {"relative", "Downloads/victim.txt"},
        {"deeper inside", itemFolder / "item.txt/more"},
    };
    for (const Case &c : cases) {
        // Starts from a good, listed item and changes just its paths, so the identifier is one the
        // store knows and the refusal has to come from the path. The original path is a free one
        // in Downloads: restore then has no occupied place to refuse, and a file appearing there
        // would show that something was moved.
        QuarantineItem tampered = good;
        tampered.quarantinedPath = c.quarantinedPath;
        tampered.originalPath = m_home / "Downloads/restored.txt";
        // Runs restore for 0 and erase for 1 with the same path. Both must refuse it as
        // quarantinedFileMissing before they touch the disk, so one list of cases covers the two
        // operations.
        for (int operation = 0; operation < 2; ++operation) {
            try {
                if (operation == 0)
                    engine->restore(tampered);
                else
                    engine->permanentlyDelete(tampered);
                ADD_FAILURE() << c.name << " was accepted";
            } catch (const QuarantineEngineError &error) {
                EXPECT_EQ(error.errorCase(), ErrorCase::quarantinedFileMissing) << c.name;
            }
        }
    }
    EXPECT_EQ(readFile(m_home / "Downloads/victim.txt"), "precious");
    EXPECT_FALSE(entryExists(m_home / "Downloads/restored.txt"));
    EXPECT_EQ(readFile(good.quarantinedPath), "item");
    EXPECT_EQ(m_store->activeItems(), std::vector<QuarantineItem>{good});

    // The quarantined copy itself gone: both fail the same way, and the item stays listed.
    fs::remove(good.quarantinedPath);
    EXPECT_THROW(engine->restore(good), QuarantineEngineError);
    EXPECT_THROW(engine->permanentlyDelete(good), QuarantineEngineError);
    EXPECT_EQ(m_store->activeItems(), std::vector<QuarantineItem>{good});
    // The one entry is that of the first quarantine. None of the refused restores and erases
    // above, nor the two on the missing copy, may leave a line in the log.
    EXPECT_EQ(auditEntries().size(), 1u);
}

TEST_F(QuarantineEngineTest, AFailedRestoreMarkPutsTheItemBackInItsItemFolder)
{
    // A restore whose mark failed left the file at its original path while the list still
    // showed it quarantined.
    writeFile(m_home / "Downloads/a.txt", "a");
    auto engine = makeEngine();
    const auto item = engine->quarantine({scanItem(m_home / "Downloads/a.txt")}).quarantined.at(0);
    // Marking an item as restored is an update of its record, and it comes after the file has been
    // moved out. Aborting the update catches the engine with the file at its original path and the
    // list still showing it as quarantined.
    m_database->exec("CREATE TRIGGER locked BEFORE UPDATE ON quarantine_items "
                     "BEGIN SELECT RAISE(ABORT, 'database is locked'); END");
    // The database's own error reaches the caller, but only after the item has been put back. The
    // checks below find the original place empty and the record unchanged, and the same item is
    // restored without trouble once the trigger is gone.
    EXPECT_THROW(engine->restore(item), DatabaseError);
    EXPECT_FALSE(entryExists(m_home / "Downloads/a.txt"));
    EXPECT_EQ(readFile(item.quarantinedPath), "a");
    EXPECT_EQ(m_store->activeItems(), std::vector<QuarantineItem>{item});

    m_database->exec("DROP TRIGGER locked");
    engine->restore(item);
    EXPECT_EQ(readFile(m_home / "Downloads/a.txt"), "a");
    EXPECT_TRUE(m_store->activeItems().empty());
}

TEST_F(QuarantineEngineTest, TimesComeFromTheClockAndRetentionFromTheDays)
{
    // A fixed moment with a fraction of 123 milliseconds, so a store that kept whole seconds would
    // return a different record. The engine gets it as its clock, which makes the expected times
    // exact.
    const SorrelCore::Timestamp at{std::chrono::milliseconds(1'765'000'000'123)};
    struct Case
    {
        int days;
        std::chrono::seconds retention;
    };
    for (const Case &c :
         {Case{30, std::chrono::seconds(2'592'000)}, Case{1, std::chrono::seconds(86'400)}}) {
        const fs::path file = m_home / "Downloads/timed.txt";
        writeFile(file, "t");
        // The explicit folder replaces the default one and does not exist beforehand, so the
        // engine has to make it. The empty braces keep the engine's own move step while the clock
        // after them is replaced.
        FileSystemQuarantineEngine engine(m_store, m_auditLog, m_base / "elsewhere", c.days, {},
                                          [at] { return at; });
        const auto item = engine.quarantine({scanItem(file)}).quarantined.at(0);
        EXPECT_EQ(item.quarantinedAt, at);
        // Retention is added to the clock's moment as days of 86,400 seconds: one day gives 86,400
        // and thirty days give 2,592,000.
        EXPECT_EQ(item.retentionExpiresAt, at + c.retention) << c.days;
        EXPECT_EQ(m_store->item(item.id), item);
        EXPECT_EQ(item.quarantinedPath.parent_path().parent_path(), m_base / "elsewhere");
        EXPECT_EQ(auditEntries().at(0).occurredAt, at);
    }
}

TEST_F(QuarantineEngineTest, WithoutAnAuditLogNothingIsLogged)
{
    writeFile(m_home / "Downloads/a.txt", "a");
    writeFile(m_home / "Downloads/b.txt", "b");
    // The engine is built without a log, while the check at the end reads the same database
    // through the fixture's own log store. An engine that wrote there anyway would therefore be
    // seen.
    auto engine = makeEngine({}, false);
    const auto result = engine->quarantine(
        {scanItem(m_home / "Downloads/a.txt"), scanItem(m_home / "Downloads/b.txt")});
    ASSERT_EQ(result.quarantined.size(), 2u);
    engine->restore(result.quarantined[0]);
    engine->permanentlyDelete(result.quarantined[1]);
    EXPECT_EQ(readFile(m_home / "Downloads/a.txt"), "a");
    EXPECT_FALSE(entryExists(result.quarantined[1].quarantinedPath));
    EXPECT_TRUE(auditEntries().empty());
}

TEST_F(QuarantineEngineTest, OperationsFromSeveralThreadsRunOneAtATime)
{
    std::atomic<int> running = 0;
    std::atomic<int> mostAtOnce = 0;
    // The first move waits until every thread has called the engine, so that the others are
    // queued for the engine (or, were it not serialised, moving at the same time).
    std::latch allCalled(4);
    auto engine = makeEngine([&](const EntryAt &source, const EntryAt &destination,
                                 const SorrelPlatform::MoveSteps &steps) {
        // Counts the moves under way and remembers the highest number seen. While the first move
        // waits at the latch, the count stays at 1; a second move entering in that time would
        // raise it to 2.
        mostAtOnce = std::max(mostAtOnce.load(), ++running);
        allCalled.wait();
        --running;
        return SorrelPlatform::moveEntry(source, destination, steps);
    });
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        fs::create_directories(m_home / std::to_string(thread));
        std::vector<ScanItem> items;
        for (int index = 0; index < 3; ++index) {
            const fs::path file = m_home / std::to_string(thread) / std::to_string(index);
            writeFile(file, file.native());
            items.push_back(scanItem(file));
        }
        // The list is captured by value because it belongs to one pass of the loop, whereas engine
        // and latch outlive the threads. Counting down comes before the call to the engine: after
        // it, the first thread would wait inside its move for counts that the queued threads could
        // not give.
        threads.emplace_back([&engine, &allCalled, items] {
            allCalled.count_down();
            for (const QuarantineItem &item : engine->quarantine(items).quarantined)
                engine->restore(item);
        });
    }
    // Destroying a jthread joins it, so the checks below start after the last restore. The threads
    // are also declared after the engine and the latch, so on an early return they would be joined
    // before those go away.
    threads.clear();
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_EQ(readFile(m_home / "3/2"), (m_home / "3/2").native());
    EXPECT_TRUE(m_store->activeItems().empty());
    // Four threads with three items each, and each item quarantined and restored: 4 × 3 × 2 = 24
    // entries. A lost or doubled log line would change the number.
    EXPECT_EQ(auditEntries().size(), 24u);
}

TEST_F(QuarantineEngineTest, AuditDetailsAreCompactWithEscapedSlashes)
{
    EXPECT_EQ(FileSystemQuarantineEngine::auditDetail({{"quarantinedPath", "/a/b c"}}),
              R"({"quarantinedPath":"\/a\/b c"})");
    EXPECT_EQ(FileSystemQuarantineEngine::auditDetail({{"sizeBytes", 5000}}),
              R"({"sizeBytes":5000})");
    // The byte 0xFF cannot occur in UTF-8, and nlohmann::json by default throws when it has to
    // write such text. The detail carries the replacement character instead, whose bytes are EF BF
    // BD, so a path with odd bytes can still be logged, though not read back exactly.
    const auto detail =
        FileSystemQuarantineEngine::auditDetail({{"originalPath", std::string("/x\xff")}});
    EXPECT_EQ(nlohmann::json::parse(detail).at("originalPath"), "/x\xef\xbf\xbd");
}

TEST_F(QuarantineEngineTest, TheUnavailableEngineRefusesEverythingAndTouchesNothing)
{
    writeFile(m_home / "Downloads/a.txt", "a");
    const SorrelApp::UnavailableQuarantineEngine engine;
    const std::vector<ScanItem> items{scanItem(m_home / "Downloads/a.txt"),
                                      scanItem(m_home / "Downloads/missing")};
    // One of the paths does not exist, yet both items get the same reason. The engine refuses by
    // its own state and does not look at the items, and the failures keep the order of the
    // request.
    const auto result = engine.quarantine(items);
    EXPECT_TRUE(result.quarantined.empty());
    ASSERT_EQ(result.failed.size(), 2u);
    for (std::size_t index = 0; index < items.size(); ++index) {
        EXPECT_EQ(result.failed[index].item, items[index]);
        EXPECT_EQ(result.failed[index].reason,
                  "Quarantine storage is unavailable (could not open the local database).");
    }
    EXPECT_EQ(readFile(m_home / "Downloads/a.txt"), "a");

    // The quarantined path names a real file and the original path a free one, so a restore or an
    // erase that did anything would be visible in Downloads.
    const QuarantineItem item{.originalPath = m_home / "Downloads/b.txt",
                              .quarantinedPath = m_home / "Downloads/a.txt"};
    EXPECT_THROW(engine.restore(item), QuarantineEngineError);
    EXPECT_THROW(engine.permanentlyDelete(item), QuarantineEngineError);
    EXPECT_EQ(readFile(m_home / "Downloads/a.txt"), "a");
    EXPECT_FALSE(entryExists(m_home / "Downloads/b.txt"));
}

} // namespace

TEST_F(QuarantineEngineTest, AFolderSwappedForALinkAfterTheCheckCannotSendAProtectedFileAway)
{
    // The protection check and the move saw different things: a folder swapped for a link in
    // between let another application's data be moved.
    SorrelTesting::writeFile(m_home / "Library/Mail/inbox.mbox", "mail");
    // The two files share a last name on purpose. Once the folder is swapped for the link, the
    // item's path leads to the mail file, so a move that went by the path's text would take the
    // wrong one without an error.
    SorrelTesting::writeFile(m_home / "Downloads/old/inbox.mbox", "junk");
    auto engine = makeEngine([&](const EntryAt &source, const EntryAt &destination,
                                 const SorrelPlatform::MoveSteps &steps) {
        // The step runs between the engine's check and the actual move, which is the moment to be
        // tested. The checked folder lives on as old-real, and the move has to take the file from
        // there, from the folder itself and not from whatever its old path now names.
        fs::rename(m_home / "Downloads/old", m_home / "Downloads/old-real");
        fs::create_directory_symlink(m_home / "Library/Mail", m_home / "Downloads/old");
        return SorrelPlatform::moveEntry(source, destination, steps);
    });

    const auto result = engine->quarantine({scanItem(m_home / "Downloads/old/inbox.mbox")});
    ASSERT_EQ(result.quarantined.size(), 1u) << result.failed.at(0).reason;
    EXPECT_EQ(readFile(result.quarantined[0].quarantinedPath), "junk");
    EXPECT_EQ(readFile(m_home / "Library/Mail/inbox.mbox"), "mail");
    EXPECT_FALSE(entryExists(m_home / "Downloads/old-real/inbox.mbox"));
}

TEST_F(QuarantineEngineTest, ItemsAreJudgedWhereTheirFolderReallyIs)
{
    // A folder the user keeps as a link elsewhere is followed; one that leads into a protected
    // place is refused.
    SorrelTesting::writeFile(m_base / "other-disk/Downloads/film.mkv", "film");
    // Plain remove works because SetUp left Downloads empty; a link to a folder on the other side
    // then takes its name.
    fs::remove(m_home / "Downloads");
    fs::create_directory_symlink(m_base / "other-disk/Downloads", m_home / "Downloads");
    SorrelTesting::writeFile(m_support / "notes.txt", "own");
    fs::create_directory_symlink(m_support, m_home / "sorrel-link");
    auto engine = makeEngine();

    const auto result = engine->quarantine(
        {scanItem(m_home / "Downloads/film.mkv"), scanItem(m_home / "sorrel-link/notes.txt")});
    ASSERT_EQ(result.quarantined.size(), 1u);
    // The record keeps the path as the user gave it, through the link, and not the place the link
    // leads to. Restoring through that same link then puts the film back into the folder behind
    // it.
    EXPECT_EQ(result.quarantined[0].originalPath, m_home / "Downloads/film.mkv");
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0].reason, "protectedPath");
    EXPECT_EQ(readFile(m_support / "notes.txt"), "own");
    engine->restore(result.quarantined[0]);
    EXPECT_EQ(readFile(m_base / "other-disk/Downloads/film.mkv"), "film");
}

TEST_F(QuarantineEngineTest, EraseNeverFollowsAnItemFolderSwappedForALink)
{
    // An item folder swapped for a link during the erase made it remove outside the quarantine.
    SorrelTesting::writeFile(m_home / "Downloads/cache/data.bin", "junk");
    SorrelTesting::writeFile(m_home / "Documents/cache/data.bin", "precious");
    std::optional<fs::path> movedAside;
    auto engine = std::make_unique<FileSystemQuarantineEngine>(
        m_store, m_auditLog, std::nullopt, 30, FileSystemQuarantineEngine::MoveStep{},
        FileSystemQuarantineEngine::Clock{}, [&](const EntryAt &entry) {
            // Just before the removal the item folder is renamed and a link to Documents takes its
            // name. Documents holds a folder and a file of the same names, so a removal that
            // followed the path again would delete the precious one.
            const fs::path itemFolder = entry.path.parent_path();
            movedAside = itemFolder.native() + "-aside";
            fs::rename(itemFolder, *movedAside);
            fs::create_directory_symlink(m_home / "Documents", itemFolder);
            return SorrelPlatform::removeTree(entry);
        });
    const auto item = engine->quarantine({scanItem(m_home / "Downloads/cache")}).quarantined.at(0);

    engine->permanentlyDelete(item);
    EXPECT_EQ(readFile(m_home / "Documents/cache/data.bin"), "precious");
    ASSERT_TRUE(movedAside);
    // The real item folder, now under its new name, must be empty. Without this check an erase
    // that removed nothing at all would also leave Documents untouched and pass.
    EXPECT_TRUE(namesIn(*movedAside).empty());
}

TEST_F(QuarantineEngineTest, AnEntryAddedDuringACrossDeviceCopyKeepsTheItemWholeAtItsPlace)
{
    // A file created while a folder was copied to another file system was deleted with the
    // source, and an item whose source could not be removed whole was left split.
    fs::create_directories(root());
    // The quarantine folder has to exist first, since the scratch file system is put in its place.
    // Where that is not possible, the list below keeps just the forced copy.
    SorrelTesting::ScratchFileSystem scratch(root());
    struct Case
    {
        const char *name;
        SorrelPlatform::RenameStep rename;
    };
    std::vector<Case> cases = {{"forced copy", [](const EntryAt &, const EntryAt &) {
                                    return std::make_error_code(std::errc::cross_device_link);
                                }}};
    if (scratch.available())
        cases.push_back({"another file system", SorrelPlatform::renameWithoutReplacing});
    const fs::path original = m_home / "Downloads/project";
    for (const Case &c : cases) {
        SorrelTesting::writeFile(original / "a.txt", "a");
        SorrelTesting::writeFile(original / "src/b.txt", "b");
        auto engine = makeEngine([&](const EntryAt &source, const EntryAt &destination,
                                     const SorrelPlatform::MoveSteps &steps) {
            SorrelPlatform::MoveSteps changed = steps;
            changed.rename = c.rename;
            changed.copy = [&](const EntryAt &from, const EntryAt &to,
                               SorrelPlatform::CopyRecord &copied) {
                // The file is added after the copy is complete, so neither the copy nor its record
                // knows of it. The removal of the source then finds an entry it did not copy and
                // must leave it, which leaves its folder not empty and makes the move fail.
                const std::error_code error = SorrelPlatform::copyTree(from, to, copied);
                SorrelTesting::writeFile(original / "src/new.txt", "new");
                return error;
            };
            return SorrelPlatform::moveEntry(source, destination, changed);
        });
        const auto foldersBefore = namesIn(root());
        const auto result = engine->quarantine({scanItem(original)});
        ASSERT_EQ(result.failed.size(), 1u) << c.name;
        // The plain system error, with nothing about a kept copy. Keeping the copy would be
        // possible here too, but the rule tested is that the item ends whole at its own place,
        // with the new file beside the old ones and the item folder empty.
        EXPECT_EQ(result.failed[0].reason, "Directory not empty") << c.name;
        EXPECT_EQ(result.failed[0].reason.find("kept in the quarantine"), std::string::npos)
            << c.name << ": " << result.failed[0].reason;
        for (const auto &[name, contents] :
             {std::pair{"a.txt", "a"}, {"src/b.txt", "b"}, {"src/new.txt", "new"}})
            EXPECT_EQ(readFile(original / name), contents) << c.name << ": " << name;
        for (const std::string &folder : namesAddedTo(root(), foldersBefore))
            EXPECT_TRUE(namesIn(root() / folder).empty()) << c.name;
        EXPECT_TRUE(m_store->activeItems().empty()) << c.name;
        SorrelPlatform::removeTree(original);
    }
    // Comes last so that the forced copy has been checked before the test reports itself as
    // skipped. A failure above still counts as one.
    if (!scratch.available())
        GTEST_SKIP() << "checked with a forced copy only: " << scratch.whyNot();
}

// Hostile or broken notes beside the item folders: a note named "...pending" moved the live
// database out of Sorrel's folder, one named "..pending" moved a listed item out of the
// quarantine, and notes pointing into protected places made folders there.
TEST_F(QuarantineEngineTest, StartUpRecoveryActsOnlyOnNotesItCanTrust)
{
    // A properly quarantined item is there from the start, as something the bad notes could
    // damage. Its folder name is used in one of the cases below, and it must be the one listed
    // item after both starts.
    SorrelTesting::writeFile(m_home / "Downloads/listed.txt", "listed");
    const QuarantineItem listed =
        makeEngine()->quarantine({scanItem(m_home / "Downloads/listed.txt")}).quarantined.at(0);
    const std::string listedFolder = listed.quarantinedPath.parent_path().filename();
    SorrelTesting::writeFile(m_home / "Library/Mail/inbox.mbox", "mail");
    fs::create_directory_symlink(m_home / "Library/Mail", m_home / "mail-link");
    fs::create_directories(m_support / "Reports");
    SorrelTesting::writeFile(m_home / "Documents/a.txt", "documents");
    const auto auditBefore = auditEntries().size();

    enum class Folder {
        item,            // a real folder holding one file, named as the original's last name
        none,            // no folder made for the note
        linkToDocuments, // a link to ~/Documents, which holds a.txt
        plainFile,       // a regular file
        twoEntries,      // a real folder holding two files
        noteIsALink,     // the note itself is a link to a file holding a good path
    };
    struct Case
    {
        const char *name;
        std::string noteName; // empty: a fresh id and ".pending"
        std::string original;
        Folder folder = Folder::item;
        std::string itemName = {}; // empty: the original's last name
    };
    const std::string home = m_home.native();
    // Linux file systems commonly allow 255 bytes for one name, so a name of 300 cannot be
    // created. The case that uses it therefore gives the quarantined file another name.
    const std::string longName(300, 'b');
    // A note's folder is its name without the ending ".pending". From "...pending" that leaves
    // "..", the data folder above the quarantine, and from "..pending" it leaves ".", the
    // quarantine itself. The original paths of these two cases are chosen so that their last name
    // exists there: the database for the one, the listed item's folder for the other.
    const std::vector<Case> cases = {
        {"'...pending' (folder '..')", "...pending", home + "/Downloads/Sorrel.sqlite3",
         Folder::none},
        {"'..pending' (folder '.')", "..pending", home + "/Downloads/" + listedFolder,
         Folder::none},
        {"'.pending' (no folder name)", ".pending", home + "/Downloads/Quarantine", Folder::none},
        {"lower-case id", SorrelCore::Uuid::generate().toText() + "x.pending",
         home + "/Downloads/x1.txt"},
        {"not an id", "notes.pending", home + "/Downloads/x2.txt"},
        {"protected place", "", home + "/Library/Mail/new.mbox"},
        {"protected place with missing folders", "", home + "/Library/Mail/V10/new.mbox"},
        {"through a link into a protected place", "", home + "/mail-link/linked.mbox"},
        {"Sorrel's reports", "", m_support.native() + "/Reports/report.json"},
        {"Sorrel's database beside it", "", m_support.native() + "/Sorrel.sqlite3-journal"},
        {"the quarantine itself", "", root().native() + "/stray.txt"},
        {"a folder holding a protected one", "", home + "/Library"},
        {"very long", "", "/" + std::string(5000, 'a') + "/long.txt"},
        {"a name longer than the system allows", "", home + "/Documents/" + longName, Folder::item,
         "item.txt"},
        {"not UTF-8, folders missing", "", home + "/Documents/\xff\xfe/bytes.txt"},
        {"not UTF-8, relative", "", "\xff\xfe\x80.txt", Folder::item, "item.txt"},
        {"empty", "", "", Folder::item, "item.txt"},
        {"garbage with a NUL byte", "", std::string("\x01\x00/etc\n", 6), Folder::item, "item.txt"},
        {"relative", "", "Documents/relative.txt"},
        {"climbing with '..'", "", home + "/Documents/../Downloads/climb.txt"},
        {"a trailing '/'", "", home + "/Documents/slash.txt/", Folder::item, "slash.txt"},
        {"another name than the item's", "", home + "/Downloads/a.txt", Folder::item, "b.txt"},
        {"original path taken", "", home + "/Documents/a.txt"},
        {"item folder is a link", "", home + "/Downloads/a.txt", Folder::linkToDocuments},
        {"item folder is a file", "", home + "/Downloads/file.txt", Folder::plainFile},
        {"item folder holds two entries", "", home + "/Downloads/two.txt", Folder::twoEntries},
        {"the note is a link", "", home + "/Downloads/linked-note.txt", Folder::noteIsALink},
    };
    std::vector<std::string> noteNames;
    for (const Case &c : cases) {
        // Note and folder share this identifier unless the case names its note itself. Such a case
        // with a real folder therefore leaves a folder no note speaks for, which is counted
        // separately further down.
        const std::string folderName = SorrelCore::Uuid::generate().toText();
        const std::string noteName = c.noteName.empty() ? folderName + ".pending" : c.noteName;
        noteNames.push_back(noteName);
        // filename() is empty for an empty path and for one that ends in "/", so cases of that
        // kind have to say which file lies in the folder. Where the item name differs from the
        // original's last name, that difference can be the point of the case.
        const std::string itemName =
            !c.itemName.empty() ? c.itemName : fs::path(c.original).filename().native();
        const fs::path folder = root() / folderName;
        switch (c.folder) {
        case Folder::item:
            SorrelTesting::writeFile(folder / itemName, "quarantined");
            break;
        case Folder::none:
            break;
        case Folder::linkToDocuments:
            // Documents holds a file a.txt, the same last name as in this case's note. Seen
            // through the link, the folder looks just like one with the right item in it, so it
            // has to be refused for being a link.
            fs::create_directory_symlink(m_home / "Documents", folder);
            break;
        case Folder::plainFile:
            SorrelTesting::writeFile(folder, "not a folder");
            break;
        case Folder::twoEntries:
            SorrelTesting::writeFile(folder / itemName, "quarantined");
            SorrelTesting::writeFile(folder / "other.txt", "other");
            break;
        case Folder::noteIsALink:
            SorrelTesting::writeFile(folder / itemName, "quarantined");
            SorrelTesting::writeFile(m_base / "good-note", c.original);
            fs::create_symlink(m_base / "good-note", root() / noteName);
            // The note is already there as a link, and the write below would go through it into
            // its target. The target holds an acceptable path, so the link itself is the reason
            // for the refusal.
            continue;
        }
        SorrelTesting::writeFile(root() / noteName, c.original);
    }
    // Everything but the database, whose file and folder change as the log is written.
    const auto state = [&] {
        auto entries = snapshot(m_base);
        const fs::path support = m_support.lexically_relative(m_base);
        entries.erase(support.native());
        // Compares the parent folder as well as the start of the name, so the database and the
        // files SQLite keeps beside it are left out while everything in the quarantine stays in
        // the comparison.
        std::erase_if(entries, [&](const auto &entry) {
            return fs::path(entry.first).parent_path() == support &&
                   fs::path(entry.first).filename().native().starts_with("Sorrel.sqlite3");
        });
        return entries;
    };
    const auto before = state();

    makeEngine();
    EXPECT_EQ(state(), before);
    EXPECT_EQ(m_store->activeItems(), std::vector<QuarantineItem>{listed});
    EXPECT_EQ(readFile(listed.quarantinedPath), "listed");
    EXPECT_TRUE(fs::is_regular_file(m_support / "Sorrel.sqlite3"));
    EXPECT_FALSE(entryExists(m_home / "Library/Mail/V10"));

    const auto entries = auditEntries();
    // Newest first: the start's lines before the older ones.
    const auto count = [&](std::string_view eventType) {
        return std::count_if(
            entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(auditBefore),
            [&](const AuditLogEntry &entry) { return entry.eventType == eventType; });
    };
    EXPECT_EQ(count(FileSystemQuarantineEngine::noteRefusedEvent),
              static_cast<std::ptrdiff_t>(cases.size()));
    // The folders of the two notes whose names are not theirs: nothing lists them.
    EXPECT_EQ(count(FileSystemQuarantineEngine::unlistedEvent), 2);
    // The start adds one refusal per note and two lines for the unlisted folders, and nothing
    // more. A line for an item moved back or listed again would raise the total even if its kind
    // were not counted above.
    ASSERT_EQ(entries.size(), auditBefore + cases.size() + 2);
    std::map<std::string, std::string> reasons;
    for (const AuditLogEntry &entry : entries) {
        if (entry.eventType != FileSystemQuarantineEngine::noteRefusedEvent)
            continue;
        // Collected by note name, because the order in which the engine goes through the folder is
        // not fixed and cannot be matched with the order of the cases.
        const auto detail = nlohmann::json::parse(entry.detail);
        reasons[detail.at("note").get<std::string>()] = detail.at("reason").get<std::string>();
    }
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const std::string &noteName = noteNames[index];
        EXPECT_TRUE(entryExists(root() / noteName)) << cases[index].name;
        // Names that are not UTF-8 come back from the log with their bytes replaced.
        ASSERT_TRUE(reasons.contains(noteName)) << cases[index].name;
        EXPECT_FALSE(reasons[noteName].empty()) << cases[index].name;
    }

    // A second start finds the same notes and leaves them the same way.
    makeEngine();
    // Refusing leaves the state exactly as it was, so starting again and again neither settles
    // these notes by accident nor gathers new files.
    EXPECT_EQ(state(), before);
}

TEST_F(QuarantineEngineTest, ANoteNameWithASeparatorIsNeverActedOn)
{
    const std::string id = SorrelCore::Uuid::generate().toText();
    fs::create_directories(root() / id);
    SorrelTesting::writeFile(root() / id / "x.txt", "quarantined");
    const std::string original = (m_home / "Downloads/x.txt").native();
    auto engine = makeEngine();
    using Action = FileSystemQuarantineEngine::PendingNoteCheck::Action;
    // Comes first as the counterpart: with its own name this note would move the item back. The
    // refusals that follow use the same path and the same folder on disk, so they can be due to
    // the name alone.
    EXPECT_EQ(engine->checkPendingNote(id + ".pending", original, {}).action, Action::moveBack)
        << "the same note with its own name";
    // Some of these names lead to the very same note when read as paths, for example by way of
    // "../Quarantine/". A note's name has to be accepted as one plain name before it is joined to
    // the folder.
    for (const std::string &name :
         {"../Quarantine/" + id + ".pending", "./" + id + ".pending", id + "/.pending",
          "/" + id + ".pending", id + ".pending/", "\\" + id + ".pending", id + "\n.pending"}) {
        const auto check = engine->checkPendingNote(name, original, {});
        EXPECT_EQ(check.action, Action::leave) << name;
        EXPECT_FALSE(check.reason.empty()) << name;
    }
}

TEST_F(QuarantineEngineTest, ANoteWhoseOriginalFolderIsGoneKeepsItsItem)
{
    // Recovery makes no folders from a note: the item waits in the quarantine with its note.
    const std::string id = SorrelCore::Uuid::generate().toText();
    SorrelTesting::writeFile(root() / id / "x.txt", "quarantined");
    SorrelTesting::writeFile(root() / (id + ".pending"), (m_home / "Gone/Deeper/x.txt").native());
    makeEngine();
    EXPECT_FALSE(entryExists(m_home / "Gone"));
    EXPECT_EQ(readFile(root() / id / "x.txt"), "quarantined");
    EXPECT_TRUE(entryExists(root() / (id + ".pending")));
    // One refusal is the whole record of this start. The note stays, so the item can still be
    // moved back by a later start if its folder exists again.
    ASSERT_EQ(auditEntries().size(), 1u);
    EXPECT_EQ(auditEntries()[0].eventType, FileSystemQuarantineEngine::noteRefusedEvent);
}

// ~/Library/Mail was refused, but ~/Library was quarantined with Mail inside it.
TEST_F(QuarantineEngineTest, AnItemHoldingAProtectedFolderIsRefused)
{
    SorrelTesting::writeFile(m_home / "Library/Mail/inbox.mbox", "mail");
    SorrelTesting::writeFile(m_home / "Library/Caches/app/cache.db", "cache");
    SorrelTesting::writeFile(m_home / "Library/CloudStorage/Drive/doc.txt", "doc");
    fs::create_directory_symlink(m_home / "Library", m_home / "library-link");
    struct Case
    {
        const char *name;
        fs::path path;
        std::string reason;
    };
    // The test creates no LIBRARY, so on a file system that tells letters apart the second path
    // names nothing. It is still expected to be refused as protected and not as missing, so the
    // protection has to compare names without regard to case.
    const Case cases[] = {
        {"the folder holding Mail", m_home / "Library", "protectedPath"},
        {"written in other letters", m_home / "LIBRARY", "protectedPath"},
        {"a link to it", m_home / "library-link", "protectedPath"},
        {"the home folder", m_home, "protectedPath"},
        {"a sibling of Mail", m_home / "Library/Caches/app", ""},
    };
    auto engine = makeEngine();
    for (const Case &c : cases) {
        // One request per case, so failed[0] belongs to the case at hand. The last case shows the
        // limit of the rule: a folder beside Mail can be taken, because it neither lies in a
        // protected place nor holds one.
        const auto result = engine->quarantine({scanItem(c.path)});
        if (c.reason.empty()) {
            EXPECT_EQ(result.quarantined.size(), 1u) << c.name;
            continue;
        }
        ASSERT_EQ(result.failed.size(), 1u) << c.name;
        EXPECT_EQ(result.failed[0].reason, c.reason) << c.name;
    }
    EXPECT_EQ(readFile(m_home / "Library/Mail/inbox.mbox"), "mail");
    EXPECT_EQ(readFile(m_home / "Library/CloudStorage/Drive/doc.txt"), "doc");
    EXPECT_TRUE(fs::is_symlink(m_home / "library-link"));
}

// A restore whose original folders were gone, with one of them replaced by a link into
// ~/Library/Mail, made the missing folders inside Mail and put the item there.
TEST_F(QuarantineEngineTest, RestoreNeverMakesFoldersOrPutsAnItemInsideAProtectedPlace)
{
    SorrelTesting::writeFile(m_home / "Library/Mail/inbox.mbox", "mail");
    struct Case
    {
        const char *name;
        const char *original; // below the home
        // Replaces what the quarantine left of the original's folders.
        std::function<void(const fs::path &home)> tamper;
        // Else refused as a link where a folder was to be made.
        bool refusedAsProtected = true;
    };
    const Case cases[] = {
        {"a missing folder replaced by a link into Mail", "Projects/app/build/out.o",
         [](const fs::path &home) {
             fs::remove_all(home / "Projects");
             fs::create_directory_symlink(home / "Library/Mail", home / "Projects");
         }},
        {"a deeper missing folder replaced by a link into Mail", "Work/app/build/out.o",
         [](const fs::path &home) {
             fs::remove_all(home / "Work/app");
             fs::create_directory_symlink(home / "Library/Mail", home / "Work/app");
         }},
        {"a dangling link to a new folder in Mail", "Notes/app/build/out.o",
         [](const fs::path &home) {
             fs::remove_all(home / "Notes");
             fs::create_directory_symlink(home / "Library/Mail/New", home / "Notes");
         },
         false},
        {"the folder itself a link into Mail", "Docs/letter.txt",
         [](const fs::path &home) {
             fs::remove_all(home / "Docs");
             fs::create_directory_symlink(home / "Library/Mail", home / "Docs");
         }},
        {"a link into Sorrel's own data", "Stuff/app/out.o",
         [](const fs::path &home) {
             fs::remove_all(home / "Stuff");
             fs::create_directory_symlink(home / ".local/share/com.quillmere.Sorrel",
                                          home / "Stuff");
         }},
    };
    auto engine = makeEngine();
    const auto mailBefore = snapshot(m_home / "Library/Mail");
    for (const Case &c : cases) {
        // The file's content is the case's own name, so the check on the quarantined copy also
        // shows that it is this case's item and not one left from an earlier round.
        // SorrelTesting::writeFile makes the folders the path needs.
        SorrelTesting::writeFile(m_home / c.original, c.name);
        const auto item = engine->quarantine({scanItem(m_home / c.original)}).quarantined.at(0);
        // Must come between the two operations: the quarantine needs the real folders, and the
        // restore has to meet the changed ones.
        c.tamper(m_home);
        try {
            engine->restore(item);
            ADD_FAILURE() << c.name << ": restored";
        } catch (const QuarantineEngineError &error) {
            EXPECT_TRUE(c.refusedAsProtected) << c.name;
            EXPECT_EQ(error.errorCase(), ErrorCase::protectedPath) << c.name;
        } catch (const std::system_error &error) {
            EXPECT_FALSE(c.refusedAsProtected) << c.name << ": " << error.what();
            EXPECT_EQ(error.code(), std::errc::not_a_directory) << c.name;
        }
        EXPECT_EQ(readFile(item.quarantinedPath), c.name) << c.name;
        EXPECT_TRUE(m_store->item(item.id) == item) << c.name << ": still listed";
    }
    EXPECT_EQ(snapshot(m_home / "Library/Mail"), mailBefore);
    // One case leads into the data folder, where missing folders would have been made beside the
    // database. Finding just the quarantine and the database proves that none were.
    EXPECT_EQ(namesIn(m_support), (std::vector<std::string>{"Quarantine", "Sorrel.sqlite3"}));
}

TEST_F(QuarantineEngineTest, RestoreMovesIntoTheFoldersItMadeEvenWhenOneIsSwappedAtTheMove)
{
    SorrelTesting::writeFile(m_home / "Library/Mail/inbox.mbox", "mail");
    SorrelTesting::writeFile(m_home / "Projects/app/build/out.o", "object");
    bool swapped = false;
    auto engine = makeEngine([&](const EntryAt &source, const EntryAt &destination,
                                 const SorrelPlatform::MoveSteps &steps) {
        // At the restore's move, once its folders are made: the folder it made is swapped for a
        // link into Mail.
        if (destination.path.parent_path() == m_home / "Projects/app/build") {
            fs::rename(m_home / "Projects/app", m_home / "Projects/app-real");
            fs::create_directory_symlink(m_home / "Library/Mail", m_home / "Projects/app");
            swapped = true;
        }
        return SorrelPlatform::moveEntry(source, destination, steps);
    });
    const auto item =
        engine->quarantine({scanItem(m_home / "Projects/app/build/out.o")}).quarantined.at(0);
    // Removes the folders the quarantine left, so the restore has to make app and build itself. It
    // must then go on working with the folders it made, wherever they have been renamed to, which
    // is why the file is expected in app-real.
    fs::remove_all(m_home / "Projects/app");

    engine->restore(item);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(readFile(m_home / "Projects/app-real/build/out.o"), "object");
    EXPECT_EQ(namesIn(m_home / "Library/Mail"), std::vector<std::string>{"inbox.mbox"});
}

TEST_F(QuarantineEngineTest, WhatIsQuarantinedIsReadableByItsOwnerAlone)
{
    // With the usual umask, item folders were 0755 and the database 0644: a private file
    // became readable by any local user once quarantined.
    const mode_t oldMask = umask(022);
    // Opens the way for other users down to the quarantine, which is made here in advance with
    // 0755. Later refusals are then due to the item folder, the quarantine and the database and
    // not to a closed folder further up.
    for (const fs::path &folder : {m_base, m_home, m_home / ".local", m_home / ".local/share",
                                   m_support, root(), m_home / "Private"}) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0755));
    }
    fs::permissions(m_home / "Private", fs::perms(0700));
    SorrelTesting::writeFile(m_home / "Private/diary.txt", "secret");
    fs::permissions(m_home / "Private/diary.txt", fs::perms(0644));

    auto engine = makeEngine();
    const auto item =
        engine->quarantine({scanItem(m_home / "Private/diary.txt")}).quarantined.at(0);
    // The mask belongs to the whole process, so it is put back before the checks, some of which
    // could end the test early and leave it changed for the tests that follow.
    umask(oldMask);
    EXPECT_EQ(SorrelTesting::permissionBits(root()), 0700u) << "tightened at start";
    EXPECT_EQ(SorrelTesting::permissionBits(item.quarantinedPath.parent_path()), 0700u);
    // The item keeps its own permissions, since a restore has to bring them back. What keeps other
    // users out is the folders around it, which are 0700.
    EXPECT_EQ(SorrelTesting::permissionBits(item.quarantinedPath), 0644u) << "the item's own";
    EXPECT_EQ(SorrelTesting::permissionBits(m_support / "Sorrel.sqlite3"), 0600u);

    const auto readable = [](const fs::path &path) {
        const SorrelPlatform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        return fd ? 1 : 0;
    };
    const std::optional<int> asAnother = SorrelTesting::runAsAnotherUser([&] {
        // Two answers in one number: 2 stands for a readable item, 1 for a readable database, 3
        // for both. Only a number comes back from the other user's process.
        return readable(item.quarantinedPath) * 2 + readable(m_support / "Sorrel.sqlite3");
    });
    if (!asAnother)
        GTEST_SKIP() << "the read as another user needs a process that may switch users";
    EXPECT_EQ(*asAnother, 0) << "2: the item was readable, 1: the database was";
    // The counterpart to the check above: the same user can open a folder in this home, so the 0
    // before it does not come from a user who could read nothing at all.
    EXPECT_EQ(SorrelTesting::runAsAnotherUser([&] { return readable(m_home / "Downloads"); }),
              std::optional(1))
        << "the same user can read what is not Sorrel's";
}

TEST_F(QuarantineEngineTest, EveryPhaseAndEveryRecoveryStepWritesOneAuditLine)
{
    const auto lines = [this](std::string_view eventType, const char *key) {
        std::vector<std::string> found;
        auto entries = m_auditLog->recent(-1);
        std::reverse(entries.begin(), entries.end()); // oldest first
        for (const AuditLogEntry &entry : entries) {
            // A line without the key counts as an empty string. It therefore stays visible in the
            // comparison, and the number of lines is checked along with their content.
            if (entry.eventType == eventType)
                found.push_back(nlohmann::json::parse(entry.detail).value(key, std::string()));
        }
        return found;
    };
    SorrelTesting::writeFile(m_home / "Downloads/project/a.txt", "a");
    auto engine = makeEngine(crossDeviceMove);
    ASSERT_EQ(engine->quarantine({scanItem(m_home / "Downloads/project")}).quarantined.size(), 1u);
    // The journal of a copy says, once the copy is whole and on the disk, that its source goes.
    EXPECT_EQ(lines(FileSystemQuarantineEngine::phaseEvent, "step"),
              (std::vector<std::string>{"none", "copying", "removingSource"}));

    // A quarantine ended after its move: the next start moves the item back.
    leaveMovedItemWithItsNote();
    makeEngine(crossDeviceMove);
    EXPECT_EQ(readFile(m_home / "Downloads/moved.txt"), "moved");
    EXPECT_EQ(lines(FileSystemQuarantineEngine::recoveryEvent, "action"),
              (std::vector<std::string>{"moved the item back to its place", "settled"}));
}

namespace {

// Each level adds "/d" to the path, so the last folder's path is some 16,000 bytes long, while
// Linux takes at most 4,096 in one call. Both the test's helpers and the engine therefore have to
// go down folder by folder.
constexpr int chainDepth = 8000;

// A chain of folders "d", each holding a file "f" with its level's number and the next folder.
void makeChain(const fs::path &root)
{
    // An ASSERT in a helper returns from the helper alone, and the calling test goes on. A chain
    // cut short here would then fail the calling test again when it is checked level by level.
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    SorrelPlatform::UniqueFd folder(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; level < chainDepth; ++level) {
        ASSERT_TRUE(folder) << level;
        SorrelPlatform::UniqueFd file(
            openat(folder.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        const std::string bytes = std::to_string(level);
        ASSERT_TRUE(file && write(file.get(), bytes.data(), bytes.size()) ==
                                static_cast<ssize_t>(bytes.size()))
            << level;
        ASSERT_EQ(mkdirat(folder.get(), "d", 0755), 0) << level;
        // The next folder is opened through the current one before reset() closes that one, so one
        // folder descriptor is open at a time, whatever the depth.
        folder.reset(openat(folder.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
}

// Whether the chain at `root` is whole: every level's file with its bytes, and an empty last
// folder. Gone through by descriptor, since its deeper levels are beyond what a path can name.
bool isWholeChain(const fs::path &root)
{
    SorrelPlatform::UniqueFd folder(
        open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    for (int level = 0; level < chainDepth; ++level) {
        if (!folder)
            return false;
        SorrelPlatform::UniqueFd file(openat(folder.get(), "f", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        // Filled with zeros and read with one byte to spare, so the text ends in a zero without
        // regard to the number of bytes read. The longest number is "7999", four characters. A
        // file that is empty or holds another level's number fails the comparison.
        char bytes[16] = {};
        if (!file || read(file.get(), bytes, sizeof bytes - 1) < 0 ||
            std::string(bytes) != std::to_string(level))
            return false;
        folder.reset(openat(folder.get(), "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    struct stat status;
    // After the loop the descriptor stands on the folder below the last numbered level. A further
    // "d" there would mean a chain longer than the one made, and no open folder at all means that
    // the last step down failed.
    return folder && fstatat(folder.get(), "d", &status, AT_SYMLINK_NOFOLLOW) != 0;
}

} // namespace

TEST(QuarantineDeepTree, AnEightThousandLevelChainMovesWholeAcrossFileSystems)
{
    // A chain 8,000 levels deep quarantined onto another file system took 4.9 GB of memory, and
    // the sanitised build overflowed its stack in the recursive copy. (Memory is measured by
    // bench/deep_quarantine_bench.cpp; this checks only that the chain moves whole.)
    SorrelTesting::TempHome home("home");
    const fs::path original = home.home() / "Downloads" / "chain";
    fs::create_directories(original.parent_path());
    makeChain(original);
    const fs::path root = home / "quarantine";
    fs::create_directories(root);
    SorrelTesting::ScratchFileSystem scratch(root, 256);
    // Left empty, the engine's own move meets the boundary of the scratch file system and copies
    // for real. Without such a file system the forced copy takes its place, and the test says so
    // at the end by reporting itself as skipped.
    SorrelApp::FileSystemQuarantineEngine::MoveStep move{};
    if (!scratch.available())
        move = crossDeviceMove;
    auto store = std::make_shared<SorrelPersistence::SQLiteQuarantineStore>(
        std::make_shared<SorrelPersistence::Database>(home / "Sorrel.sqlite3"));
    // Built without an audit log and with a folder of its own choosing, so just the move and the
    // record are at work here.
    const SorrelApp::FileSystemQuarantineEngine engine(store, nullptr, root, 30, move);

    const auto result = engine.quarantine({SorrelCore::ScanItem{.id = SorrelCore::Uuid::generate(),
                                                                .path = original,
                                                                .displayName = "chain",
                                                                .sizeBytes = 0,
                                                                .categoryID = "downloads"}});
    ASSERT_EQ(result.quarantined.size(), 1u)
        << (result.failed.empty() ? "" : result.failed[0].reason);
    // Asks for the status of the path itself, without following a link, so nothing of any kind may
    // be left at the original place.
    EXPECT_FALSE(fs::exists(fs::symlink_status(original)));
    EXPECT_TRUE(isWholeChain(result.quarantined[0].quarantinedPath));
    if (!scratch.available())
        GTEST_SKIP() << "moved with a forced copy on one file system: " << scratch.whyNot();
}

TEST_F(QuarantineEngineTest, RecoveryThatFindsTheStoreLockedRunsAtTheNextOperation)
{
    // A start that met the database locked by another connection settled nothing, and nothing
    // tried again until the next start.
    const std::string folder = leaveMovedItemWithItsNote();
    // Two more connections to the same file: one to hold the lock, one for the engine. The
    // engine's waits just 10 milliseconds for a lock, so its start gives up quickly and the test
    // does not have to wait.
    const auto holder = std::make_shared<Database>(m_support / "Sorrel.sqlite3");
    const auto store = std::make_shared<SorrelPersistence::SQLiteQuarantineStore>(
        std::make_shared<Database>(m_support / "Sorrel.sqlite3", std::chrono::milliseconds(10)));
    holder->exec("BEGIN EXCLUSIVE");
    // The constructor must come through the locked store without throwing. It moves nothing
    // either, since without reading the records it cannot know whether the item in the folder is
    // listed.
    const FileSystemQuarantineEngine engine(store, nullptr);
    EXPECT_FALSE(fs::exists(m_home / "Downloads/moved.txt"));

    holder->exec("COMMIT");
    // An empty request is enough: unfinished recovery runs before the request itself is looked at.
    // The moved item goes back and its note disappears, though nothing was asked about it.
    EXPECT_TRUE(engine.quarantine({}).failed.empty());
    EXPECT_EQ(readFile(m_home / "Downloads/moved.txt"), "moved");
    EXPECT_FALSE(fs::exists(root() / (folder + ".pending")));
}

namespace {

// The real store, with each write named in a log as it happens.
class WatchedStore final : public SorrelPersistence::QuarantineStore
{
public:
    WatchedStore(std::shared_ptr<SorrelPersistence::QuarantineStore> store,
                 std::function<void(const std::string &)> note)
        : m_store(std::move(store)), m_note(std::move(note))
    {}
    void save(const QuarantineItem &item) override
    {
        // The line is logged before the write is passed on. A test that looks at the disk from
        // within the callback therefore sees what was there when the write began, which is what
        // has to be complete by then.
        m_note("record saved");
        m_store->save(item);
    }
    void saveAll(const std::vector<QuarantineItem> &items) override
    {
        m_note("records saved " + std::to_string(items.size()));
        m_store->saveAll(items);
    }
    void markRestored(const SorrelCore::Uuid &id, SorrelCore::Timestamp at) override
    {
        m_note("record marked restored");
        m_store->markRestored(id, at);
    }
    void markPermanentlyDeleted(const SorrelCore::Uuid &id, SorrelCore::Timestamp at) override
    {
        m_note("record marked erased");
        m_store->markPermanentlyDeleted(id, at);
    }
    // Reads pass through without a line, so the engine may look up records as often as it likes
    // without changing the expected logs.
    std::vector<QuarantineItem> activeItems() const override { return m_store->activeItems(); }
    std::optional<QuarantineItem> item(const SorrelCore::Uuid &id) const override
    {
        return m_store->item(id);
    }
    void saveNew(const QuarantineItem &item) override
    {
        // Logs the same words as save(), so the expected logs do not depend on which of the two
        // the engine uses to record a single item.
        m_note("record saved");
        m_store->saveNew(item);
    }

private:
    std::shared_ptr<SorrelPersistence::QuarantineStore> m_store;
    std::function<void(const std::string &)> m_note;
};

std::string withoutIds(std::string text)
{
    // Matches capital letters only, the form identifiers take in folder names, so a differently
    // written one would stay in the log and fail the comparison. "Quarantine/" with an identifier
    // becomes "Quarantine/F", and the temporary name of a restore becomes ".sorrel-restore-F".
    static const std::regex id("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    return std::regex_replace(text, id, "F");
}

} // namespace

TEST_F(QuarantineEngineTest, EachStepIsOnTheDiskBeforeTheNextStarts)
{
    // The first note of an operation was never flushed, a copy between file systems was never
    // flushed before its source went, and nothing but the database held an item's original path.
    // (The steps of a quarantine: EachStepOfARequestIsOnTheDiskForEveryItemBeforeTheNextStarts.)
    enum class Operation { quarantine, restore };
    // In both logs the item leaves its place after a note and its folder have been flushed, and
    // the record is marked last, after the "inPlace" note. Between file systems the copy and the
    // folder holding it are flushed before the note says "copied", and the item goes after the
    // flushed "removingSource".
    const struct
    {
        const char *name;
        Operation operation;
        bool apart; // between file systems (a forced copy)
        std::vector<std::string> log;
    } cases[] = {
        {"restore on one file system",
         Operation::restore,
         false,
         {"note restoring/none", "flush folder Quarantine", "note restoring/none",
          "flush folder Quarantine", "item gone from its place", "flush folder Downloads",
          "flush folder Quarantine/F", "note placing/none", "flush folder Quarantine",
          "flush folder Downloads", "note inPlace/none", "flush folder Quarantine",
          "record marked restored"}},
        {"restore between file systems",
         Operation::restore,
         true,
         {"note restoring/none",
          "flush folder Quarantine",
          "note restoring/none",
          "flush folder Quarantine",
          "note restoring/copying",
          "flush folder Quarantine",
          "flush file Downloads/.sorrel-restore-F",
          "flush folder Downloads",
          "note restoring/copied",
          "flush folder Quarantine",
          "note restoring/removingSource",
          "flush folder Quarantine",
          "item gone from its place",
          "flush folder Quarantine/F",
          "note placing/none",
          "flush folder Quarantine",
          "flush folder Downloads",
          "note inPlace/none",
          "flush folder Quarantine",
          "record marked restored"}},
    };
    for (const auto &c : cases) {
        const fs::path original = m_home / "Downloads/report.pdf";
        writeFile(original, "report");
        std::vector<std::string> log;
        fs::path watched; // where the item is before the operation moves it
        bool gone = false;
        const auto note = [&](const std::string &line) {
            // Notices the disappearance at the first logged step after it and puts its own line in
            // front of that step. The position in the log thus shows between which two steps the
            // move took place. While no path is being watched, nothing of the kind is logged.
            if (!gone && !watched.empty() && !entryExists(watched)) {
                gone = true;
                log.push_back("item gone from its place");
            }
            log.push_back(line);
        };
        const auto flush = [&](int fd, SorrelPlatform::FlushKind kind) {
            const fs::path where = SorrelPlatform::descriptorPath(fd);
            const std::string name = where.filename().native();
            // A note is written to a file ending in ".next" and flushed before it takes its final
            // name, so the text read here is what the note will say. It is shown as phase and
            // step, for example "restoring/copying".
            if (name.ends_with(".pending.next")) {
                const auto journal = SorrelApp::QuarantineJournal::parse(readFile(where));
                note("note " + (journal ? toText(journal->phase) + "/" + toText(journal->step)
                                        : std::string("unreadable")));
            } else if (name.ends_with(".item.next")) {
                note("description");
            } else {
                // The data folder lies inside the home, so it has to be tried first; otherwise the
                // quarantine would be shown with its long path below the home. Paths in Downloads
                // are shown relative to the home.
                const fs::path shown = where.native().starts_with(m_support.native())
                                           ? where.lexically_relative(m_support)
                                           : where.lexically_relative(m_home);
                note(withoutIds((kind == SorrelPlatform::FlushKind::file ? "flush file "
                                 : kind == SorrelPlatform::FlushKind::folder
                                     ? "flush folder "
                                     : "flush file system ") +
                                shown.native()));
            }
            return SorrelPlatform::flushToDisk(fd, kind);
        };
        const auto store = std::make_shared<WatchedStore>(m_store, note);
        const FileSystemQuarantineEngine engine(
            store, m_auditLog, std::nullopt, 30,
            c.apart ? FileSystemQuarantineEngine::MoveStep(crossDeviceMove)
                    : FileSystemQuarantineEngine::MoveStep{},
            {}, {}, {}, flush);
        std::optional<QuarantineItem> item;
        if (c.operation == Operation::restore) {
            item = engine.quarantine({scanItem(original)}).quarantined.at(0);
            // The item has to be quarantined before it can be restored, so the lines from that are
            // thrown away. The watched path is set after this, when the item really is there, or
            // the quarantine's own steps would be taken for its disappearance.
            log.clear();
            watched = item->quarantinedPath;
            engine.restore(*item);
            EXPECT_EQ(readFile(original), "report") << c.name;
            EXPECT_TRUE(m_store->activeItems().empty()) << c.name;
            // The description goes with the record's mark.
            EXPECT_FALSE(entryExists(item->quarantinedPath.parent_path().native() + ".item"))
                << c.name;
        } else {
            watched = original;
            item = engine.quarantine({scanItem(original)}).quarantined.at(0);
            EXPECT_EQ(SorrelApp::QuarantineDescription::parse(
                          readFile(item->quarantinedPath.parent_path().native() + ".item"),
                          item->quarantinedPath.parent_path()),
                      item)
                << c.name;
        }
        EXPECT_EQ(log, c.log) << c.name;
        if (c.operation == Operation::quarantine)
            engine.restore(*item); // for the next case
    }
}

TEST_F(QuarantineEngineTest, EachStepOfARequestIsOnTheDiskForEveryItemBeforeTheNextStarts)
{
    // Every item of a request paid for its own flushes, eight waits for the disk each: a
    // thousand items took seconds. Each line is a flush (or the records' save) and what the disk
    // holds at that moment: items at their place, journals by phase/step, files being written
    // (".next"), items in their item folders, descriptions.
    const struct
    {
        const char *name;
        bool apart; // Downloads on a file system of its own
        std::vector<std::string> log;
    } cases[] = {
        {"one file system",
         false,
         {"flush file system Quarantine: at place 3, next 3",
          "flush file system Quarantine: at place 3, moving/none 3",
          "flush file system Quarantine: moving/none 3, moved 3",
          "flush file system Quarantine: moving/none 3, next 3, moved 3",
          "flush file system Quarantine: moving/none 3, moved 3, described 3",
          "records saved 3: moving/none 3, moved 3, described 3"}},
        {"two file systems",
         true,
         {"flush file system Quarantine: at place 3, next 3",
          "flush file system Quarantine: at place 3, moving/copying 3",
          "flush file system Quarantine: at place 3, moving/copying 3, moved 3",
          "flush file system Quarantine: at place 3, moving/copying 3, next 3, moved 3",
          "flush file system Quarantine: at place 3, moving/removingSource 3, moved 3",
          "flush file system Downloads: moving/removingSource 3, moved 3",
          "flush file system Quarantine: moving/removingSource 3, next 3, moved 3",
          "flush file system Quarantine: moving/removingSource 3, moved 3, described 3",
          "records saved 3: moving/removingSource 3, moved 3, described 3"}},
    };
    const fs::path downloads = m_home / "Downloads";
    std::optional<SorrelTesting::ScratchFileSystem> scratch;
    std::string skipped;
    for (const auto &c : cases) {
        if (c.apart) {
            // Downloads gets a file system of its own here, while the quarantine stays where it
            // is, so the engine's normal move has to copy. If this is not possible, the case is
            // passed over and the reason is kept for the end of the test.
            scratch.emplace(downloads, 16);
            if (!scratch->available()) {
                skipped = scratch->whyNot();
                continue;
            }
        }
        const std::vector<fs::path> originals = {downloads / "a.txt", downloads / "b.txt",
                                                 downloads / "c.txt"};
        std::vector<ScanItem> items;
        for (const fs::path &original : originals) {
            writeFile(original, original.filename().native());
            items.push_back(scanItem(original));
        }
        const auto state = [&] {
            int atPlace = 0;
            for (const fs::path &original : originals)
                atPlace += entryExists(original) ? 1 : 0;
            std::map<std::string, int> notes;
            int next = 0;
            int moved = 0;
            int described = 0;
            for (const std::string &name : namesIn(root())) {
                // The endings are told apart by the whole name: a note being written ends in
                // ".pending.next" and so counts as a file being written, not as a note. What has
                // none of the endings is an item folder, and an empty one is not counted, since
                // nothing has been moved into it yet.
                if (name.ends_with(".pending")) {
                    const auto journal =
                        SorrelApp::QuarantineJournal::parse(readFile(root() / name));
                    ++notes[journal ? toText(journal->phase) + "/" + toText(journal->step)
                                    : "unreadable"];
                } else if (name.ends_with(".next")) {
                    ++next;
                } else if (name.ends_with(".item")) {
                    ++described;
                } else if (!namesIn(root() / name).empty()) {
                    ++moved;
                }
            }
            std::vector<std::string> parts;
            // Counts of zero are left out, which keeps the expected lines short: before the first
            // note is in place the text is "at place 3, next 3". A thing that is missing from a
            // line is therefore known to be absent at that moment.
            if (atPlace)
                parts.push_back("at place " + std::to_string(atPlace));
            for (const auto &[phase, count] : notes)
                parts.push_back(phase + " " + std::to_string(count));
            for (const auto &[label, count] :
                 {std::pair{"next", next}, {"moved", moved}, {"described", described}}) {
                if (count)
                    parts.push_back(std::string(label) + " " + std::to_string(count));
            }
            std::string text;
            for (const std::string &part : parts)
                text += (text.empty() ? "" : ", ") + part;
            return text;
        };
        std::vector<std::string> log;
        const auto flush = [&](int fd, SorrelPlatform::FlushKind kind) {
            const fs::path where = SorrelPlatform::descriptorPath(fd);
            // The state is taken before the real flush runs, so each line shows what that flush is
            // about to make lasting.
            log.push_back(std::string(kind == SorrelPlatform::FlushKind::file     ? "flush file "
                                      : kind == SorrelPlatform::FlushKind::folder ? "flush folder "
                                                                                  : "flush file "
                                                                                    "system ") +
                          where.filename().native() + ": " + state());
            return SorrelPlatform::flushToDisk(fd, kind);
        };
        const auto store = std::make_shared<WatchedStore>(
            m_store, [&](const std::string &line) { log.push_back(line + ": " + state()); });
        const FileSystemQuarantineEngine engine(store, m_auditLog, std::nullopt, 30, {}, {}, {}, {},
                                                flush);
        const QuarantineResult result = engine.quarantine(items);
        EXPECT_EQ(log, c.log) << c.name;
        ASSERT_EQ(result.quarantined.size(), 3u) << c.name;
        for (std::size_t index = 0; index < 3; ++index) {
            EXPECT_EQ(result.quarantined[index].originalPath, originals[index]) << c.name;
            EXPECT_EQ(readFile(result.quarantined[index].quarantinedPath),
                      originals[index].filename().native())
                << c.name;
        }
        EXPECT_EQ(state(), "moved 3, described 3") << c.name << ": no journal is left";
        for (const QuarantineItem &item : result.quarantined)
            engine.restore(item);
        // The empty item folders that stay after a restore are not counted, so this text means
        // that the three files are back and no note, description or half-written file is left.
        EXPECT_EQ(state(), "at place 3") << c.name;
    }
    if (!skipped.empty())
        GTEST_SKIP() << "checked on one file system only: " << skipped;
}

TEST_F(QuarantineEngineTest, EachItemOfARequestEndsAsItWouldAlone)
{
    // Items of one request: one inside another taken before it is gone by its turn, the same
    // path twice is taken once, and an item whose record cannot be saved goes back alone.
    const fs::path downloads = m_home / "Downloads";
    SorrelTesting::writeFile(downloads / "folder/inner.txt", "inner");
    SorrelTesting::writeFile(downloads / "later/inside.txt", "inside");
    writeFile(downloads / "twice.txt", "twice");
    writeFile(downloads / "refused.txt", "refused");
    writeFile(downloads / "kept.txt", "kept");
    // Refuses one record by its path. The records of a request are saved together, so this checks
    // that one bad record does not take the others down: the engine still has to save the rest and
    // send back just the refused item.
    m_database->exec("CREATE TRIGGER refuse BEFORE INSERT ON quarantine_items "
                     "WHEN NEW.original_path LIKE '%refused.txt' "
                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    const std::string full = "the database reported an error (database or disk is full).";
    // The order of these cases is what is tested. inner.txt is gone because its folder was taken
    // before it, whereas inside.txt goes first and its folder follows without it. The second
    // mention of twice.txt finds nothing left to take.
    const struct
    {
        const char *name;
        fs::path path;
        std::string reason; // empty: quarantined
    } cases[] = {
        {"a folder", downloads / "folder", ""},
        {"a file inside it, after it", downloads / "folder/inner.txt", "sourceMissing"},
        {"a file inside a folder, before it", downloads / "later/inside.txt", ""},
        {"that folder", downloads / "later", ""},
        {"a file", downloads / "twice.txt", ""},
        {"the same file again", downloads / "twice.txt", "sourceMissing"},
        {"a file whose record fails", downloads / "refused.txt", full},
        {"a missing file", downloads / "missing.txt", "sourceMissing"},
        {"a file after them", downloads / "kept.txt", ""},
    };
    std::vector<ScanItem> items;
    for (const auto &c : cases)
        items.push_back(scanItem(c.path));
    const auto result = makeEngine()->quarantine(items);
    std::size_t quarantined = 0;
    std::size_t failed = 0;
    // Results come in two lists, each in the order of the request, so each has its own position
    // and the case decides which of them to look at. Five items are expected in the first list and
    // four in the second, and the counts after the loop catch extra ones.
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const auto &c = cases[index];
        if (c.reason.empty()) {
            ASSERT_LT(quarantined, result.quarantined.size()) << c.name;
            EXPECT_EQ(result.quarantined[quarantined++].originalPath, c.path) << c.name;
        } else {
            ASSERT_LT(failed, result.failed.size()) << c.name;
            EXPECT_EQ(result.failed[failed].item, items[index]) << c.name;
            EXPECT_EQ(result.failed[failed++].reason, c.reason) << c.name;
        }
    }
    EXPECT_EQ(quarantined, result.quarantined.size());
    EXPECT_EQ(failed, result.failed.size());

    EXPECT_EQ(readFile(downloads / "refused.txt"), "refused");
    EXPECT_EQ(m_store->activeItems().size(), quarantined);
    for (const std::string &name : namesIn(root()))
        EXPECT_FALSE(name.ends_with(".pending")) << name;
}

TEST_F(QuarantineEngineTest, HundredsOfNotesLeftAtOnceAreAllSettledAtTheNextStart)
{
    // A request of hundreds of items ended part-way leaves a note for each of them at once.
    constexpr int count = 300;
    std::vector<fs::path> originals;
    std::vector<fs::path> quarantinedPaths;
    for (int index = 0; index < count; ++index) {
        const fs::path original = m_home / "Downloads" / ("file-" + std::to_string(index) + ".txt");
        const std::string folder = SorrelCore::Uuid::generate().toText();
        const fs::path quarantined = root() / folder / original.filename();
        // Just the original path is given and the other fields keep their defaults. The note is
        // then written in the journal's own form, unlike the plain paths that other tests put into
        // their notes.
        SorrelApp::QuarantineJournal journal{.originalPath = original};
        writeFile(root() / (folder + ".pending"), journal.text());
        fs::create_directories(root() / folder);
        // A third never reached the quarantine, a third did, a third was recorded too.
        writeFile(index % 3 == 0 ? original : quarantined, std::to_string(index));
        if (index % 3 == 2) {
            const auto now = std::chrono::system_clock::now();
            m_store->save(QuarantineItem{.id = SorrelCore::Uuid::generate(),
                                         .originalPath = original,
                                         .quarantinedPath = quarantined,
                                         .categoryID = "downloads",
                                         .sizeBytes = 1,
                                         .checksum = "",
                                         .quarantinedAt = now,
                                         .retentionExpiresAt = now});
        }
        originals.push_back(original);
        quarantinedPaths.push_back(quarantined);
    }
    makeEngine();
    for (int index = 0; index < count; ++index) {
        // The remainder tells where the item must be at the end: file 3 never left its place, file
        // 4 is moved back to it, and file 5 stays in the quarantine because it has a record. The
        // other of the two places must be empty in each case.
        const fs::path &whole = index % 3 == 2 ? quarantinedPaths[index] : originals[index];
        EXPECT_EQ(readFile(whole), std::to_string(index)) << index;
        EXPECT_FALSE(entryExists(index % 3 == 2 ? originals[index] : quarantinedPaths[index]))
            << index;
    }
    for (const std::string &name : namesIn(root()))
        EXPECT_FALSE(name.ends_with(".pending")) << name;
    EXPECT_EQ(m_store->activeItems().size(), std::size_t{count / 3});
}

TEST_F(QuarantineEngineTest, AnItemWhoseRecordIsLostIsListedAgainFromItsOwnDescription)
{
    // With its database emptied or replaced, every quarantined item vanished from the list: the
    // database was the only place that held an item's original path.
    const fs::path path = m_support / "Sorrel.sqlite3";
    const struct
    {
        const char *name;
        void (*lose)(const fs::path &database);
    } cases[] = {
        {"the records deleted",
         [](const fs::path &database) {
             Database(database).exec("DELETE FROM restore_actions; DELETE FROM quarantine_items;");
         }},
        {"the database file emptied",
         [](const fs::path &database) { fs::resize_file(database, 0); }},
        {"the database replaced by a new one",
         [](const fs::path &database) {
             fs::remove(database);
             // The braces matter: with parentheses this line would declare a new variable called
             // database and open nothing. As written, a temporary is built from the path, which
             // creates the new file, and closed again at once.
             Database{database};
         }},
    };
    // The fixture's connection has to be closed before the file below it is emptied or replaced.
    // Each round opens the database itself from here on.
    m_store.reset();
    m_auditLog.reset();
    m_database.reset();
    for (const auto &c : cases) {
        writeFile(m_home / "Downloads/report.pdf", "report");
        fs::create_directories(m_home / "Downloads/project/src");
        writeFile(m_home / "Downloads/project/src/main.cpp", "int main() {}");
        std::vector<QuarantineItem> items;
        {
            // The inner block ends the first engine and its connection before the records are
            // lost, as at the end of a program's run.
            const auto database = std::make_shared<Database>(path);
            FileSystemQuarantineEngine engine(
                std::make_shared<SorrelPersistence::SQLiteQuarantineStore>(database), nullptr);
            items = engine
                        .quarantine({scanItem(m_home / "Downloads/report.pdf"),
                                     scanItem(m_home / "Downloads/project")})
                        .quarantined;
            ASSERT_EQ(items.size(), 2u) << c.name;
        }
        c.lose(path);

        // The next start.
        const auto database = std::make_shared<Database>(path);
        const auto store = std::make_shared<SorrelPersistence::SQLiteQuarantineStore>(database);
        const auto auditLog = std::make_shared<SorrelPersistence::SQLiteAuditLogStore>(database);
        const FileSystemQuarantineEngine engine(store, auditLog);
        // Both items of the request, in whichever order the same moment lists them.
        std::vector<QuarantineItem> listed = store->activeItems();
        const auto byID = [](const QuarantineItem &a, const QuarantineItem &b) {
            return a.id < b.id;
        };
        std::sort(listed.begin(), listed.end(), byID);
        std::vector<QuarantineItem> expected = items;
        std::sort(expected.begin(), expected.end(), byID);
        // Compares whole items, so the identifier, checksum, size and times have to come back as
        // well as the path. The descriptions beside the item folders are what still holds them,
        // since the records are gone.
        EXPECT_EQ(listed, expected) << c.name;
        std::size_t relisted = 0;
        for (const AuditLogEntry &entry : auditLog->recent(-1))
            relisted += entry.eventType == FileSystemQuarantineEngine::relistedEvent ? 1 : 0;
        EXPECT_EQ(relisted, 2u) << c.name;
        // An item listed again has to be as good as before: the restore works with the item as it
        // was first returned, against the record made from its description. The removals below
        // then clear the places for the next round.
        engine.restore(items[0]);
        EXPECT_EQ(readFile(m_home / "Downloads/report.pdf"), "report") << c.name;
        engine.restore(items[1]);
        EXPECT_EQ(readFile(m_home / "Downloads/project/src/main.cpp"), "int main() {}") << c.name;
        fs::remove_all(m_home / "Downloads/report.pdf");
        fs::remove_all(m_home / "Downloads/project");
    }
}

TEST_F(QuarantineEngineTest, AnUnreadableStoreHidesNoItemAndTheyAreRecordedOnceItReadsAgain)
{
    // A damaged database made the quarantine look empty, and its items were found by nothing.
    writeFile(m_home / "Downloads/report.pdf", "report");
    writeFile(m_home / "Downloads/notes.txt", "notes");
    // Two requests, one after the other: the items of one request share their moment.
    std::vector<QuarantineItem> newestFirst;
    for (const char *name : {"report.pdf", "notes.txt"}) {
        const auto result = makeEngine()->quarantine({scanItem(m_home / "Downloads" / name)});
        ASSERT_EQ(result.quarantined.size(), 1u);
        // Each new item goes to the front, which gives the order in which the list is expected:
        // the latest request first.
        newestFirst.insert(newestFirst.begin(), result.quarantined[0]);
    }
    m_store.reset();
    m_auditLog.reset();
    m_database.reset();
    const fs::path path = m_support / "Sorrel.sqlite3";
    // The file no longer starts with SQLite's header, so it cannot be opened as a database. The
    // connection and both stores were let go of before it was overwritten.
    writeFile(path, std::string(8192, 'x'));

    // The quarantine folder itself tells of its items, for a list that can only be read.
    EXPECT_EQ(FileSystemQuarantineEngine::describedItems(root()), newestFirst);
    // Does not throw on the damaged file, so an engine can be built on top of it. The failure
    // shows up when the store is used, as the check on activeItems() below confirms.
    const auto database = Database::openNowOrLater(path);
    const auto store = std::make_shared<SorrelPersistence::SQLiteQuarantineStore>(database);
    const FileSystemQuarantineEngine next(store, nullptr);
    EXPECT_THROW(store->activeItems(), DatabaseError);
    EXPECT_EQ(readFile(newestFirst[0].quarantinedPath), "notes");
    EXPECT_EQ(readFile(newestFirst[1].quarantinedPath), "report");

    // The file is put right (here: a new one), and the next operation records them again.
    fs::remove(path);
    // The same engine is still in use and no new start takes place. The empty request makes it try
    // the store again, and with the file gone a new database is made and filled from the
    // descriptions.
    EXPECT_TRUE(next.quarantine({}).failed.empty());
    EXPECT_EQ(store->activeItems(), newestFirst);
}

TEST_F(QuarantineEngineTest, ADescriptionIsTrustedOnlyWhenItsFolderAgreesWithIt)
{
    // Descriptions come from disk: one that names a protected place, Sorrel's own data, another
    // item's record or an entry its folder does not hold is never recorded, and nothing moves.
    SorrelTesting::writeFile(m_home / "Downloads/listed.txt", "listed");
    const QuarantineItem listed =
        makeEngine()->quarantine({scanItem(m_home / "Downloads/listed.txt")}).quarantined.at(0);
    // Writes a description that is right in its form, so that what a case changes is the one thing
    // wrong with it. The size of 4 fits the word "held" in the item folders, and the original path
    // stands last because it takes up the rest of the text.
    const auto describe = [&](const std::string &originalPath, const std::string &id) {
        return "sorrel-item 1\nid " + id +
               "\ncategory downloads\nsize 4\nchecksum \nquarantined 2020-01-02T03:04:05.678Z\n"
               "retention 2020-02-01T03:04:05.678Z\noriginal " +
               originalPath;
    };
    const std::string home = m_home.native();
    enum class Folder { item, link, twoEntries };
    const struct
    {
        const char *name;
        std::string originalPath;
        std::string id = {};       // empty: a new one
        std::string itemName = {}; // empty: the original path's last name
        Folder folder = Folder::item;
        std::string text = {}; // the description as written; empty: describe(...)
        bool descriptionIsALink = false;
    } cases[] = {
        {"a protected place", home + "/Library/Mail/inbox.mbox"},
        {"a folder holding a protected place", home + "/Library"},
        {"Sorrel's data", m_support.native() + "/Sorrel.sqlite3"},
        {"the quarantine itself", root().native() + "/stray.txt"},
        {"a relative path", "Downloads/relative.txt"},
        {"a path climbing with '..'", home + "/Documents/../Downloads/climb.txt"},
        {"another name than the item's", home + "/Downloads/a.txt", {}, "b.txt"},
        {"a NUL byte in the path",
         home + "/Downloads/x" + std::string(1, '\0') + "y.txt",
         {},
         "y.txt"},
        {"another item's record", home + "/Downloads/twin.txt", listed.id.toText()},
        {"an item folder that is a link", home + "/Downloads/linked.txt", {}, {}, Folder::link},
        {"an item folder holding two entries",
         home + "/Downloads/two.txt",
         {},
         {},
         Folder::twoEntries},
        {"not a description",
         home + "/Downloads/garbage.txt",
         {},
         {},
         Folder::item,
         "sorrel-item 2\noriginal /x"},
        {"longer than any description",
         home + "/Downloads/long.txt",
         {},
         {},
         Folder::item,
         "sorrel-item 1\n" + std::string(9000, 'x')},
        {"a description that is a link",
         home + "/Downloads/link.txt",
         {},
         {},
         Folder::item,
         {},
         true},
    };
    for (const auto &c : cases) {
        const std::string folder = SorrelCore::Uuid::generate().toText();
        const std::string itemName =
            !c.itemName.empty() ? c.itemName : fs::path(c.originalPath).filename().native();
        switch (c.folder) {
        case Folder::item:
            SorrelTesting::writeFile(root() / folder / itemName, "held");
            break;
        case Folder::link:
            // The folder behind the link holds an entry of the right name, so the description and
            // what is found through the link agree. The link itself has to be the reason for the
            // refusal.
            SorrelTesting::writeFile(m_base / "elsewhere" / itemName, "elsewhere");
            fs::create_directory_symlink(m_base / "elsewhere", root() / folder);
            break;
        case Folder::twoEntries:
            SorrelTesting::writeFile(root() / folder / itemName, "held");
            SorrelTesting::writeFile(root() / folder / "other.txt", "other");
            break;
        }
        const std::string text =
            !c.text.empty()
                ? c.text
                : describe(c.originalPath,
                           !c.id.empty() ? c.id : SorrelCore::Uuid::generate().toText());
        if (c.descriptionIsALink) {
            // The text behind the link is a good description of an item that is really there.
            // Reading it would raise no objection, so the engine has to look at the kind of file
            // before it reads.
            SorrelTesting::writeFile(m_base / "good-description", text);
            fs::create_symlink(m_base / "good-description", root() / (folder + ".item"));
        } else {
            SorrelTesting::writeFile(root() / (folder + ".item"), text);
        }
    }
    const auto before = snapshot(root());
    const auto auditBefore = auditEntries().size();

    makeEngine();
    EXPECT_EQ(snapshot(root()), before);
    EXPECT_EQ(m_store->activeItems(), std::vector<QuarantineItem>{listed});
    // The listing made from the folder alone goes by the same rules as the one that writes
    // records: it gives the good item and none of the others.
    EXPECT_EQ(FileSystemQuarantineEngine::describedItems(root()),
              std::vector<QuarantineItem>{listed});
    const auto entries = auditEntries();
    ASSERT_EQ(entries.size(), auditBefore + std::size(cases));
    // The newest entries come first, so these positions are the entries of this start, in an order
    // that need not be that of the cases. The same kind is expected throughout, and each has to
    // give a reason.
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        EXPECT_EQ(entries[index].eventType, FileSystemQuarantineEngine::unlistedEvent);
        EXPECT_FALSE(nlohmann::json::parse(entries[index].detail).at("reason").empty());
    }
}

TEST_F(QuarantineEngineTest, RecordedItemsGetTheirDescriptionAndThoseOfItemsGoneAreRemoved)
{
    // Items quarantined before descriptions were kept had none; one whose item had gone stayed.
    writeFile(m_home / "Downloads/older.txt", "older");
    const QuarantineItem older =
        makeEngine()->quarantine({scanItem(m_home / "Downloads/older.txt")}).quarantined.at(0);
    const fs::path description = older.quarantinedPath.parent_path().native() + ".item";
    fs::remove(description);
    // Three leftovers with different fates. This one has an empty item folder and the next has no
    // folder at all, so their descriptions speak of nothing and have to go.
    const std::string emptied = SorrelCore::Uuid::generate().toText();
    fs::create_directories(root() / emptied);
    writeFile(root() / (emptied + ".item"), "left by a restore");
    const std::string gone = SorrelCore::Uuid::generate().toText();
    writeFile(root() / (gone + ".item"), "left by an erase");
    const std::string pending = SorrelCore::Uuid::generate().toText();
    fs::create_directories(root() / pending);
    writeFile(root() / (pending + ".item"), "its operation is not settled");
    // The phase is not one the journal knows, so the note cannot be settled and stays. The
    // description beside it must stay as well, although its item folder is empty: it may be needed
    // once that note can be dealt with.
    writeFile(root() / (pending + ".pending"), "sorrel-journal 1\nphase flying\noriginal /x");

    makeEngine();
    // The description that was removed is back, written from the record. Parsing it gives the same
    // item, so the next loss of the database would not take this item from the list.
    EXPECT_EQ(SorrelApp::QuarantineDescription::parse(readFile(description),
                                                      older.quarantinedPath.parent_path()),
              older);
    EXPECT_FALSE(entryExists(root() / (emptied + ".item")));
    EXPECT_FALSE(entryExists(root() / (gone + ".item")));
    EXPECT_EQ(readFile(root() / (pending + ".item")), "its operation is not settled");
}

TEST_F(QuarantineEngineTest,
       ARestoreBetweenFileSystemsKeepsTheQuarantinedCopyUnlessItsCopyIsTheItem)
{
    // A restore across file systems removed the quarantined copy without comparing its copy with
    // the checksum the quarantine stored.
    enum class Change { none, copyAltered, quarantinedCopyChanged };
    const struct
    {
        const char *name;
        bool folder;
        Change change;
        bool restored;
        std::string restoredBytes;
    } cases[] = {
        {"a whole file", false, Change::none, true, "report"},
        {"a whole folder", true, Change::none, true, "report"},
        {"a file altered on its way", false, Change::copyAltered, false, {}},
        {"a folder altered on its way", true, Change::copyAltered, false, {}},
        {"a quarantined copy changed since it was recorded", false, Change::quarantinedCopyChanged,
         true, "REPORT"},
    };
    for (const auto &c : cases) {
        const fs::path original = m_home / "Downloads" / (c.folder ? "project" : "report.pdf");
        const fs::path file = c.folder ? original / "src" / "report.txt" : original;
        fs::create_directories(file.parent_path());
        writeFile(file, "report");
        const auto alter = [&](const fs::path &copy) {
            // Writes seven bytes where six are expected, so both the content and the length differ
            // from the item. For a folder the change is made to a file two levels down, which a
            // check of the top level alone would miss.
            writeFile(c.folder ? copy / "src" / "report.txt" : copy, "REPORTS");
        };
        auto engine = makeEngine([&](const EntryAt &source, const EntryAt &destination,
                                     const SorrelPlatform::MoveSteps &steps) {
            SorrelPlatform::MoveSteps forced = steps;
            forced.rename = [](const EntryAt &, const EntryAt &) {
                return std::make_error_code(std::errc::cross_device_link);
            };
            // A restore first makes its copy in the original's folder under a temporary name with
            // this beginning, and that name tells it from the quarantine's copy. Altering the
            // latter would change the recorded item and test something else.
            if (c.change == Change::copyAltered && destination.name.starts_with(".sorrel-restore-"))
                forced.copy = [&](const EntryAt &from, const EntryAt &to,
                                  SorrelPlatform::CopyRecord &copied) {
                    const std::error_code error = SorrelPlatform::copyTree(from, to, copied);
                    alter(destination.path);
                    return error;
                };
            return SorrelPlatform::moveEntry(source, destination, forced);
        });
        const QuarantineItem item = engine->quarantine({scanItem(original)}).quarantined.at(0);
        const fs::path quarantinedFile =
            c.folder ? item.quarantinedPath / "src" / "report.txt" : item.quarantinedPath;
        // The item is changed while it lies in the quarantine, after its checksum was recorded.
        // The restore still succeeds and brings back "REPORT", so the copy is held against what
        // the quarantine contains now, and an item does not become impossible to restore because
        // it changed there.
        if (c.change == Change::quarantinedCopyChanged)
            writeFile(quarantinedFile, "REPORT");

        // Stays empty if nothing is thrown, so one comparison serves both outcomes and a failed
        // restore shows its text in the message.
        std::string error;
        try {
            engine->restore(item);
        } catch (const std::exception &thrown) {
            error = thrown.what();
        }
        if (c.restored) {
            EXPECT_EQ(error, "") << c.name;
            EXPECT_EQ(readFile(file), c.restoredBytes) << c.name;
            EXPECT_TRUE(m_store->activeItems().empty()) << c.name;
            fs::remove_all(original);
            continue;
        }
        EXPECT_EQ(error, "the copy made to restore it does not match the quarantined item")
            << c.name;
        EXPECT_EQ(m_store->activeItems(), std::vector<QuarantineItem>{item}) << c.name;
        EXPECT_EQ(readFile(quarantinedFile), "report") << c.name;
        // The altered copy has to be removed again, under its temporary name too. With Downloads
        // empty and the quarantined file unchanged, the item is just where it was before the
        // restore was tried.
        EXPECT_EQ(namesIn(m_home / "Downloads"), std::vector<std::string>{}) << c.name;
        // Clears the refused item away, since the next case expects the list to hold its own item
        // and nothing else.
        engine->permanentlyDelete(item);
    }
}
