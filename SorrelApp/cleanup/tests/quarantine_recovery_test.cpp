// Start-up recovery acts only on what Sorrel itself made: a restore's journal on the restore's own
// temporary entry, a description on an item that a quarantine would take from where it names.
#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"
#include "SorrelApp/cleanup/QuarantineEngineError.h"
#include "SorrelApp/cleanup/QuarantineJournal.h"
#include "SorrelApp/cleanup/QuarantinePlaces.h"
#include "core/Timestamp.h"
#include "core/Uuid.h"
#include "persistence/Database.h"
#include "persistence/SQLiteAuditLogStore.h"
#include "persistence/SQLiteQuarantineStore.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using SorrelApp::FileSystemQuarantineEngine;
using SorrelApp::QuarantineJournal;
using SorrelCore::QuarantineItem;
using SorrelCore::ScanItem;
namespace fs = std::filesystem;

// Every entry below `root`, with its kind and its bytes or link target.
std::map<std::string, std::string> snapshot(const fs::path &root)
{
    // The map is sorted by relative path, so two snapshots compare equal whatever order the folder
    // iterator returns entries in.
    std::map<std::string, std::string> entries;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        const fs::path &path = entry.path();
        std::string &text = entries[path.lexically_relative(root).native()];
        // symlink_status looks at the entry itself. A link is therefore recorded by its target
        // text, and a link to a folder is not mistaken for a folder; the iterator does not descend
        // into it either.
        if (fs::is_symlink(entry.symlink_status()))
            text = "link " + fs::read_symlink(path).native();
        else if (fs::is_directory(entry.symlink_status()))
            text = "folder";
        else
            text = "file " + SorrelTesting::readFile(path);
    }
    return entries;
}

std::optional<QuarantineJournal::Identity> identityOf(const fs::path &path)
{
    return SorrelApp::identityAt(AT_FDCWD, path.native());
}

// A temporary home holding Sorrel's data folder with a real database, and the engine on it.
class QuarantineRecoveryTest : public testing::Test
{
protected:
    // The folders come first because SQLite creates a missing database file but not a missing
    // folder. Both stores share the one database, which restoreRows also queries directly.
    void SetUp() override
    {
        m_support = m_home / ".local/share/com.quillmere.Sorrel";
        fs::create_directories(m_support);
        fs::create_directories(m_home / "Downloads");
        m_database = std::make_shared<SorrelPersistence::Database>(m_support / "Sorrel.sqlite3");
        m_store = std::make_shared<SorrelPersistence::SQLiteQuarantineStore>(m_database);
        m_auditLog = std::make_shared<SorrelPersistence::SQLiteAuditLogStore>(m_database);
    }

    // Constructing the engine runs the start-up recovery, so a bare makeEngine() in a test is a
    // simulated start. Each call builds a new engine on the same stores, and whatever notes and
    // descriptions lie in the quarantine folder at that moment are acted on.
    std::unique_ptr<FileSystemQuarantineEngine> makeEngine() const
    {
        return std::make_unique<FileSystemQuarantineEngine>(m_store, m_auditLog);
    }

    // An item lies at root/folder/name, with its note at root/folder.pending and its description
    // at root/folder.item. The engine is not handed this path by makeEngine, so the two have to
    // agree on it.
    fs::path root() const { return m_support / "Quarantine"; }

    // Goes through a real engine, so the store and the quarantine folder are in the state a normal
    // quarantine leaves. If nothing was quarantined, at(0) throws and the test ends there instead
    // of going on without an item.
    QuarantineItem quarantine(const fs::path &path) const
    {
        return makeEngine()
            ->quarantine({ScanItem{.id = SorrelCore::Uuid::generate(),
                                   .path = path,
                                   .displayName = path.filename().native(),
                                   .sizeBytes = 6,
                                   .categoryID = "downloads"}})
            .quarantined.at(0);
    }

    // The audit lines of one event type written since `before` lines were.
    std::vector<nlohmann::json> details(std::string_view eventType, std::size_t before) const
    {
        const auto entries = m_auditLog->recent(-1);
        std::vector<nlohmann::json> found;
        // The log is read newest first, so the new lines are at the front. With 5 lines before and
        // 7 now, indexes 0 and 1 are looked at. Adding instead of subtracting keeps the unsigned
        // arithmetic from wrapping if the log were shorter than before.
        for (std::size_t index = 0; index + before < entries.size(); ++index) {
            if (entries[index].eventType == eventType)
                found.push_back(nlohmann::json::parse(entries[index].detail));
        }
        return found;
    }

    std::int64_t restoreRows(const SorrelCore::Uuid &id) const
    {
        // Asks the table directly, past the store's own interface. COUNT(*) gives one row even
        // when nothing matches, so at(0) has a row to read.
        return m_database
            ->query("SELECT COUNT(*) FROM restore_actions WHERE quarantine_item_id = ?",
                    {SorrelPersistence::DatabaseValue::uuid(id)},
                    [](const SorrelPersistence::DatabaseRow &row) { return row.integer(0); })
            .at(0);
    }

    // Declared first because m_base and m_home are initialised from it. Members are destroyed in
    // reverse order, so the fixture also lets go of its stores and database before the temporary
    // home goes.
    SorrelTesting::TempHome m_temp{"home"};
    fs::path m_base = m_temp.path();
    fs::path m_home = m_temp.home();
    fs::path m_support;
    std::shared_ptr<SorrelPersistence::Database> m_database;
    std::shared_ptr<SorrelPersistence::SQLiteQuarantineStore> m_store;
    std::shared_ptr<SorrelPersistence::SQLiteAuditLogStore> m_auditLog;
};

// Crosses five journal states with six kinds of temporary entry, 30 cases. Each one quarantines a
// real file, lays out the disk and a note as an interrupted restore would have left them, starts
// an engine and compares what is there afterwards. Only the five cases with the restore's own
// entry may change anything.
TEST_F(QuarantineRecoveryTest, ARestoreNoteActsOnlyOnItsOwnTemporaryEntry)
{
    // A restore note's temporary name was taken as any name beside the original path: the
    // user's own file there was deleted, or renamed onto the item's place while the quarantined
    // copy was removed.
    const struct
    {
        const char *name;
        QuarantineJournal::Phase phase;
        QuarantineJournal::Step step;
    } phases[] = {
        {"restoring", QuarantineJournal::Phase::restoring, QuarantineJournal::Step::none},
        {"restoring/copying", QuarantineJournal::Phase::restoring,
         QuarantineJournal::Step::copying},
        {"restoring/copied", QuarantineJournal::Phase::restoring, QuarantineJournal::Step::copied},
        {"placing", QuarantineJournal::Phase::placing, QuarantineJournal::Step::none},
        {"inPlace", QuarantineJournal::Phase::inPlace, QuarantineJournal::Step::none},
    };
    enum class Temporary {
        right,       // the restore's own entry under the name Sorrel gives it
        planted,     // another file under that very name
        anotherFile, // the user's keep.txt beside the item's place
        parent,      // ".."
        link,        // a link to keep.txt
        folder,      // a folder holding a file
    };
    const struct
    {
        const char *name;
        Temporary temporary;
    } temporaries[] = {
        {"the right name", Temporary::right},
        {"another file at the right name", Temporary::planted},
        {"another file", Temporary::anotherFile},
        {"'..'", Temporary::parent},
        {"a link", Temporary::link},
        {"a folder", Temporary::folder},
    };
    const fs::path original = m_home / "Downloads/report.pdf";
    const fs::path keep = m_home / "Downloads/keep.txt";
    for (const auto &phase : phases) {
        for (const auto &temporary : temporaries) {
            const std::string label = std::string(phase.name) + ", " + temporary.name;
            // Written again for each case, since the end of the loop empties Downloads and the
            // quarantine moves this file away.
            SorrelTesting::writeFile(original, "report");
            const QuarantineItem item = quarantine(original);
            SorrelTesting::writeFile(keep, "the user's own");
            // The item's folder name ties the pieces together: the note's file name and the
            // temporary name are both derived from it.
            const std::string folder = item.quarantinedPath.parent_path().filename().native();
            const std::string ownName = SorrelApp::restoreTemporaryName(folder);
            // The identity has to be read before the switch, because one case renames the
            // quarantined entry and its old path then leads nowhere. A rename within one file
            // system keeps device and inode, so the note still identifies the entry under its new
            // name.
            QuarantineJournal journal{.operation = QuarantineJournal::Operation::restore,
                                      .phase = phase.phase,
                                      .step = phase.step,
                                      .record = item.id,
                                      .identity = identityOf(item.quarantinedPath),
                                      .originalPath = original};
            switch (temporary.temporary) {
            case Temporary::right:
                journal.temporary = ownName;
                // Restoring with no step is the only state that moves the entry itself; placed
                // stays empty there, as journal.identity already describes it. Copying leaves
                // "rep", the first 3 of 6 bytes, also without placed. The states copied, placing
                // and inPlace share the last branch, with a whole copy whose identity is in
                // placed.
                if (phase.step == QuarantineJournal::Step::none &&
                    phase.phase == QuarantineJournal::Phase::restoring) {
                    // Renamed on one file system: the quarantined entry itself.
                    fs::rename(item.quarantinedPath, original.parent_path() / ownName);
                } else if (phase.step == QuarantineJournal::Step::copying) {
                    // A copy between file systems ended part-way, before its identity was known.
                    SorrelTesting::writeFile(original.parent_path() / ownName, "rep");
                } else {
                    // A whole copy between file systems, known by its identity.
                    fs::copy_file(item.quarantinedPath, original.parent_path() / ownName);
                    journal.placed = identityOf(original.parent_path() / ownName);
                }
                break;
            case Temporary::planted:
                journal.temporary = ownName;
                SorrelTesting::writeFile(original.parent_path() / ownName, "planted");
                // The note names the right entry but carries the identity of keep.txt, so the file
                // found there does not match it. In the copying step no identity is recorded, and
                // the planted file must still be left alone, so a missing identity may not be read
                // as permission to delete.
                if (phase.step != QuarantineJournal::Step::copying)
                    journal.placed = identityOf(keep);
                break;
            case Temporary::anotherFile:
                journal.temporary = "keep.txt";
                // This identity really is that of keep.txt. A matching identity is thus not enough
                // on its own: the name must also be the one restoreTemporaryName gives for this
                // item.
                journal.placed = identityOf(keep);
                break;
            case Temporary::parent:
                // No identity is given here, so in this case the name is all there is to refuse.
                journal.temporary = "..";
                break;
            case Temporary::link:
                // The target is relative and resolves beside the link, to the user's keep.txt.
                // Following or moving the link would reach a file that the restore never made.
                fs::create_symlink("keep.txt", m_home / "Downloads/keep-link");
                journal.temporary = "keep-link";
                journal.placed = identityOf(m_home / "Downloads/keep-link");
                break;
            case Temporary::folder:
                // Nothing else creates album, so this relies on writeFile making the parent
                // folder. The file inside would show up as missing in the snapshot if recovery
                // removed the folder with its contents.
                SorrelTesting::writeFile(m_home / "Downloads/album/photo.jpg", "photo");
                journal.temporary = "album";
                journal.placed = identityOf(m_home / "Downloads/album");
                break;
            }
            // The note goes in before the snapshots are taken, so the comparison for refused cases
            // also requires that the note itself stays, byte for byte.
            SorrelTesting::writeFile(root() / (folder + ".pending"), journal.text());
            const auto homeBefore = snapshot(m_home / "Downloads");
            const auto quarantineBefore = snapshot(root());
            // Counted after the quarantine above, so that its own audit lines are not taken for
            // lines of the coming start.
            const std::size_t auditBefore = m_auditLog->recent(-1).size();

            // The start under test. The engine is dropped at once, as the recovery is over when
            // its constructor returns.
            makeEngine();
            // A refused note changes nothing in Downloads, the quarantine folder or the list of
            // active items. The one trace is a single audit line, so the refusal is neither silent
            // nor reported twice.
            if (temporary.temporary != Temporary::right) {
                EXPECT_EQ(snapshot(m_home / "Downloads"), homeBefore) << label;
                EXPECT_EQ(snapshot(root()), quarantineBefore) << label;
                EXPECT_EQ(m_store->activeItems(), std::vector<QuarantineItem>{item}) << label;
                EXPECT_EQ(details(FileSystemQuarantineEngine::noteRefusedEvent, auditBefore).size(),
                          1u)
                    << label;
            } else if (phase.step == QuarantineJournal::Step::copying) {
                // The partial copy goes; the item stays listed.
                EXPECT_FALSE(fs::exists(original.parent_path() / ownName)) << label;
                // The quarantined copy is still the only complete one at this step, so it has to
                // survive with its full content.
                EXPECT_EQ(SorrelTesting::readFile(item.quarantinedPath), "report") << label;
                EXPECT_EQ(m_store->activeItems(), std::vector<QuarantineItem>{item}) << label;
            } else {
                // The restore is finished.
                EXPECT_EQ(SorrelTesting::readFile(original), "report") << label;
                // The whole copy ends at the original path, and both the temporary entry and the
                // quarantined one are gone. This holds for inPlace as well, although the copy was
                // still under its temporary name when the engine started.
                EXPECT_FALSE(fs::exists(original.parent_path() / ownName)) << label;
                EXPECT_FALSE(fs::exists(item.quarantinedPath)) << label;
                EXPECT_TRUE(m_store->activeItems().empty()) << label;
            }
            // Checked in each case, including those where the restore is completed or its partial
            // copy removed.
            EXPECT_EQ(SorrelTesting::readFile(keep), "the user's own") << label;
            // Clear the place for the next case.
            fs::remove(root() / (folder + ".pending"));
            // Refused and part-copied cases leave the item active, and it is deleted here. The
            // note was removed first, because the engine made for the deletion would otherwise
            // meet it again during its own start.
            if (!m_store->activeItems().empty())
                makeEngine()->permanentlyDelete(item);
            // For keep-link, remove_all takes away the link and not what it points to.
            for (const auto &entry : fs::directory_iterator(m_home / "Downloads"))
                fs::remove_all(entry.path());
            // The next case expects exactly one active item, so a leftover would make it fail for
            // the wrong reason.
            EXPECT_TRUE(m_store->activeItems().empty()) << label;
        }
    }
}

TEST_F(QuarantineRecoveryTest, ADescriptionIsListedAgainOnlyWhereAQuarantineWouldTakeItsItem)
{
    // Descriptions listed again items no quarantine would take (a system folder, a path through
    // a link, a folder that is gone), and revived a restored record over its restore.
    SorrelTesting::writeFile(m_home / "Downloads/restored.txt", "restored");
    SorrelTesting::writeFile(m_home / "Downloads/erased.txt", "erased");
    SorrelTesting::writeFile(m_home / "Downloads/active.txt", "active");
    // Three records in three states: one restored, one erased and one left in quarantine. Their
    // ids are used again below in descriptions that name other paths.
    const QuarantineItem restored = quarantine(m_home / "Downloads/restored.txt");
    const QuarantineItem erased = quarantine(m_home / "Downloads/erased.txt");
    const QuarantineItem active = quarantine(m_home / "Downloads/active.txt");
    makeEngine()->restore(restored);
    makeEngine()->permanentlyDelete(erased);
    // An ordinary folder of the test's own, so the case that goes through this link is refused for
    // the link on the way and not because of where it ends.
    fs::create_directories(m_base / "elsewhere");
    fs::create_directory_symlink(m_base / "elsewhere", m_home / "Downloads/link");
    fs::create_directory_symlink("/etc", m_home / "Downloads/etc-link");
    const std::string home = m_home.native();

    const struct
    {
        const char *name;
        std::string originalPath;
        std::optional<SorrelCore::Uuid> id = std::nullopt; // a new one when none
        bool relisted = false;
    } cases[] = {
        {"an ordinary place", home + "/Downloads/plain.txt", std::nullopt, true},
#ifdef __linux__
        {"a system folder's file", "/etc/sorrel-test.conf"},
        {"a system folder's folder", "/etc/cron.d/sorrel-test"},
        {"a link into a system folder", home + "/Downloads/etc-link/sorrel-test.conf"},
#endif
        {"a link on the way", home + "/Downloads/link/x.txt"},
        {"a folder that is gone", home + "/.ssh/authorized_keys"},
        {"a restored record's id", home + "/Downloads/again.txt", restored.id},
        {"an erased record's id", home + "/Downloads/again.txt", erased.id},
        {"an active record's id", home + "/Downloads/twin.txt", active.id},
    };
    std::map<std::string, std::string> folders; // case name -> item folder
    for (const auto &c : cases) {
        // Only the id and the paths of this item are used for the files below; the size and dates
        // in the description are written out by hand.
        QuarantineItem described{.id = c.id.value_or(SorrelCore::Uuid::generate()),
                                 .originalPath = c.originalPath,
                                 .categoryID = "downloads",
                                 .sizeBytes = 4,
                                 .quarantinedAt = SorrelCore::now(),
                                 .retentionExpiresAt = SorrelCore::now()};
        // The folder gets a new name of its own, separate from the record's id. A description that
        // reuses the id of an existing record therefore still has its own folder and held file.
        const std::string folder = SorrelCore::Uuid::generate().toText();
        described.quarantinedPath = root() / folder / described.originalPath.filename();
        // Four bytes, in agreement with "size 4" in the description.
        SorrelTesting::writeFile(described.quarantinedPath, "held");
        SorrelTesting::writeFile(root() / (folder + ".item"),
                                 "sorrel-item 1\nid " + described.id.toText() +
                                     "\ncategory downloads\nsize 4\nchecksum \nquarantined "
                                     "2020-01-02T03:04:05.678Z\nretention "
                                     "2020-02-01T03:04:05.678Z\noriginal " +
                                     c.originalPath);
        folders[c.name] = folder;
    }
    // Taken once the descriptions are in place, with the active item's folder included.
    const auto quarantineBefore = snapshot(root());
    // The rows are kept as they stand after the restore and the erase, so that any later change to
    // them shows, whatever they contain.
    const auto restoredRow = m_store->item(restored.id);
    const auto erasedRow = m_store->item(erased.id);
    const std::size_t auditBefore = m_auditLog->recent(-1).size();

    // A single start meets the descriptions of all the cases together, so refusing one must not
    // keep another from being handled.
    makeEngine();
    // Listing an item again touches only the database and the audit log: the accepted description
    // and its held file stay as they were, and so do the refused ones.
    EXPECT_EQ(snapshot(root()), quarantineBefore);
    const auto listed = m_store->activeItems();
    for (const auto &c : cases) {
        // Matched by folder and not by id, because one description carries the id of the active
        // record. A search by id would find that record and wrongly report the description as
        // listed.
        const bool found = std::any_of(listed.begin(), listed.end(), [&](const QuarantineItem &i) {
            return i.quarantinedPath.parent_path().filename() == folders[c.name];
        });
        EXPECT_EQ(found, c.relisted) << c.name;
    }
    EXPECT_EQ(listed.size(), 2u); // the active record and the ordinary place
    // The twin description has this id but another original path, so equality shows that it did
    // not overwrite the record.
    EXPECT_EQ(m_store->item(active.id), active);
    EXPECT_EQ(m_store->item(restored.id), restoredRow);
    EXPECT_EQ(m_store->item(erased.id), erasedRow);
    // The one row comes from the restore made earlier in this test; the start must neither remove
    // it nor add another.
    EXPECT_EQ(restoreRows(restored.id), 1);
    EXPECT_EQ(details(FileSystemQuarantineEngine::relistedEvent, auditBefore).size(), 1u);
    // Each description that is turned down is logged once. On Linux there are 9 cases, which gives
    // 8 lines; elsewhere the three system folder cases drop out and 5 remain.
    EXPECT_EQ(details(FileSystemQuarantineEngine::unlistedEvent, auditBefore).size(),
              std::size(cases) - 1);
    // Examining a path whose folder is gone must not create that folder.
    EXPECT_FALSE(fs::exists(m_home / ".ssh"));
}

TEST_F(QuarantineRecoveryTest, ARestoreNeverWritesIntoASystemFolderOrThroughALinkIntoOne)
{
    // Records an earlier start listed again from descriptions sent restores into /etc.
#ifndef __linux__
    GTEST_SKIP() << "the system folders named here are Linux's";
#endif
    fs::create_directory_symlink("/etc", m_home / "Downloads/etc-link");
    // The store keeps milliseconds.
    const auto stored = std::chrono::floor<std::chrono::milliseconds>(SorrelCore::now());
    // A file directly in a system folder, one further down, one whose parent folders do not exist,
    // and one that looks like a place in the home until its link is resolved.
    const std::string places[] = {
        "/etc/sorrel-test.conf",
        "/etc/cron.d/sorrel-test",
        "/usr/lib/sorrel-test/missing/x.so",
        (m_home / "Downloads/etc-link/sorrel-test.conf").native(),
    };
    for (const std::string &place : places) {
        const std::string folder = SorrelCore::Uuid::generate().toText();
        const QuarantineItem item{.id = SorrelCore::Uuid::generate(),
                                  .originalPath = place,
                                  .quarantinedPath = root() / folder / fs::path(place).filename(),
                                  .categoryID = "downloads",
                                  .quarantinedAt = stored,
                                  .retentionExpiresAt = stored};
        SorrelTesting::writeFile(item.quarantinedPath, "held");
        // The record goes straight into the store, with no note or description beside it. The
        // start inside makeEngine therefore has no file to judge for this item, and the refusal
        // has to come from restore() itself.
        m_store->save(item);
        // ADD_FAILURE records the failure without leaving the loop, so the remaining places are
        // still tried. An exception of another type is not caught here and fails the test.
        try {
            makeEngine()->restore(item);
            ADD_FAILURE() << place << ": restored";
        } catch (const SorrelApp::QuarantineEngineError &error) {
            EXPECT_EQ(error.errorCase(), SorrelApp::QuarantineEngineError::Case::protectedPath)
                << place;
        }
        // symlink_status does not follow a link in the last part of the path, so even a dangling
        // link left at this place would count as existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(place))) << place;
        EXPECT_EQ(SorrelTesting::readFile(item.quarantinedPath), "held") << place;
        // A refused restore leaves the record unchanged along with the held file, so the item is
        // not lost from the list.
        EXPECT_EQ(m_store->item(item.id), item) << place;
    }
    // One of the places lies under folders that do not exist. The refusal has to leave them
    // uncreated, since an empty folder in a system location would already be a write there.
    EXPECT_FALSE(fs::exists("/usr/lib/sorrel-test"));
}

} // namespace
