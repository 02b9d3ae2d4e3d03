/*
 * Exercises Database on real SQLite files: opening at once or later, the schema and its
 * constraints, error cases, busy retries, binding, column reading, time text and file permissions.
 * Failures are caught as DatabaseError through errorOf and compared by case and, where it matters,
 * by message. Tests that need a ready schema use TestDatabase, while those that choose the path
 * themselves start from a TempFolder. The default location is steered through XDG_DATA_HOME, which
 * belongs to the whole process, so the tests that set it by hand keep the former value and put it
 * back.
 */
#include "persistence/BusyRetry.h"
#include "persistence/Database.h"
#include "persistence/Schema.h"
#include "persistence/tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace SorrelPersistence {
namespace {

using test::millisecondsAfterEpoch;
using test::TempFolder;
using test::TestDatabase;

using Case = DatabaseError::Case;

// Runs `work` and returns the DatabaseError it throws (fails the test when it throws none).
template <typename Work>
std::optional<DatabaseError> errorOf(Work &&work)
{
    // Work that throws nothing gives nullopt; the caller decides whether that is a failure, and
    // the constraint test expects it for its valid rows. Exceptions of other types pass through.
    try {
        work();
    } catch (const DatabaseError &error) {
        return error;
    }
    return std::nullopt;
}

// Lists the schema entries with type, name and SQL in rowid order, so two equal lists mean that
// nothing was added, dropped or redefined in between. IFNULL is needed because automatic indexes
// have no SQL, and joining NULL with || would turn the whole text into NULL.
std::vector<std::string> schemaObjects(Database &database)
{
    return database.query("SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM "
                          "sqlite_master ORDER BY rowid",
                          {}, [](const DatabaseRow &row) { return row.text(0); });
}

TEST(DatabaseTest, OpeningFailsWithTheCaseAndSQLiteMessage)
{
    TempFolder folder;
    const auto notADatabase = folder.path() / "notes.sqlite3";
    // The file must have content: SQLite takes an empty file for a new database and would open it
    // without complaint.
    std::ofstream(notADatabase) << std::string(4096, 'x');

    // The two failures arise at different stages. A missing folder is refused by the open itself,
    // whereas SQLite reads the file header only when a statement runs, so a foreign file shows up
    // as stepFailed. Both must come out of the constructor.
    struct
    {
        const char *name;
        std::filesystem::path path;
        Case expectedCase;
        std::string expectedMessage;
    } cases[] = {
        {"missing folder", folder.path() / "missing" / "Sorrel.sqlite3", Case::openFailed,
         "unable to open database file"},
        {"not a database", notADatabase, Case::stepFailed, "file is not a database"},
    };
    for (const auto &c : cases) {
        const auto error = errorOf([&] { Database database(c.path); });
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->errorCase(), c.expectedCase) << c.name;
        EXPECT_EQ(error->message(), c.expectedMessage) << c.name;
        EXPECT_EQ(std::string(error->what()),
                  toText(c.expectedCase) + "(\"" + c.expectedMessage + "\")")
            << c.name;
    }
}

TEST(DatabaseTest, ReopeningKeepsEveryRowAndTheSchemaScriptChangesNothing)
{
    TestDatabase db;
    db.database->execute("INSERT INTO audit_log (id, occurred_at, event_type, subject_id, detail) "
                         "VALUES ('A', '2024-01-01T00:00:00.000Z', 'quarantine', NULL, '{}')");
    db.database->execute("INSERT INTO settings (key, value, updated_at) VALUES ('k', 'v', 'now')");
    const auto before = schemaObjects(*db.database);
    // Closes the first connection, so that what is read below comes from the file.
    db.database.reset();

    Database reopened(db.file);
    // Opening has already run the script once; running it again on the same connection must be
    // harmless too.
    reopened.exec(std::string(schemaScript()));
    EXPECT_EQ(schemaObjects(reopened), before);
    const auto rows = reopened.query(
        "SELECT (SELECT count(*) FROM audit_log) || '/' || (SELECT count(*) FROM settings)", {},
        [](const DatabaseRow &row) { return row.text(0); });
    EXPECT_EQ(rows, std::vector<std::string>{"1/1"});
}

TEST(DatabaseTest, SchemaCreatesEveryTableAndIndexWithForeignKeysOn)
{
    TestDatabase db;
    // In a new database the rowid order is the order of creation, so the list below also fixes the
    // order of the script. A new table needs its name at the matching place, and one with
    // AUTOINCREMENT would bring in SQLite's own sqlite_sequence as well.
    const auto tables =
        db.database->query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid", {},
                           [](const DatabaseRow &row) { return row.text(0); });
    const std::vector<std::string> expectedTables{"scan_runs",
                                                  "scan_categories",
                                                  "scan_items",
                                                  "file_hashes",
                                                  "duplicate_groups",
                                                  "duplicate_group_items",
                                                  "photo_similarity_groups",
                                                  "photo_similarity_group_items",
                                                  "app_inventory",
                                                  "app_leftovers",
                                                  "startup_items",
                                                  "security_findings",
                                                  "malware_findings",
                                                  "vulnerability_findings",
                                                  "cleanup_actions",
                                                  "quarantine_items",
                                                  "restore_actions",
                                                  "scheduled_tasks",
                                                  "reports",
                                                  "exclusions",
                                                  "settings",
                                                  "update_history",
                                                  "audit_log"};
    EXPECT_EQ(tables, expectedTables);

    // Indexes that SQLite makes itself for PRIMARY KEY and UNIQUE have NULL in sql and are left
    // out.
    const auto indexes = db.database->query(
        "SELECT name || ' ON ' || tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS "
        "NOT NULL ORDER BY rowid",
        {}, [](const DatabaseRow &row) { return row.text(0); });
    EXPECT_EQ(indexes, (std::vector<std::string>{"idx_scan_items_scan_run ON scan_items",
                                                 "idx_scan_items_category ON scan_items",
                                                 "idx_audit_log_occurred_at ON audit_log"}));
    // The setting belongs to the connection and is not kept in the file, so each open has to
    // switch it on.
    EXPECT_EQ(db.scalarInteger("PRAGMA foreign_keys"), 1);
}

TEST(DatabaseTest, AConnectionWaitsFiveSecondsForALockedDatabase)
{
    // Without a busy timeout a write that met another connection's lock failed at once.
    TestDatabase db;
    EXPECT_EQ(db.scalarInteger("PRAGMA busy_timeout"), 5000);
}

TEST(DatabaseTest, AFileLockedLongerThanTheBusyTimeoutFailsAsBusy)
{
    // A Sorrel started while another connection held the file declared its stores unavailable
    // until it was restarted.
    TestDatabase db;
    // Takes the lock at once rather than at the first write, and holds it until the COMMIT below.
    db.database->exec("BEGIN EXCLUSIVE");
    // A timeout of 20 ms keeps the test short. The call returns in spite of the lock, and the
    // error reaches the caller with the first statement.
    auto later = Database::openNowOrLater(db.file, std::chrono::milliseconds(20));
    const auto refused = errorOf([&] { later->execute("DELETE FROM settings"); });
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->busy()) << refused->what();
    // An error that waiting cannot cure must not count as busy. The statement runs on the
    // connection that holds the lock, so only the NULL value can be the cause.
    const auto constraint = errorOf([&] {
        db.database->execute("INSERT INTO settings (key, value, updated_at) VALUES (?, NULL, ?)",
                             {DatabaseValue::text("k"), DatabaseValue::text("t")});
    });
    ASSERT_TRUE(constraint);
    EXPECT_FALSE(constraint->busy()) << constraint->what();

    // The refused insert undid only itself, so the transaction is still open and can be committed.
    // From here on the same `later` object must work without being made anew.
    db.database->exec("COMMIT");
    later->execute("INSERT INTO settings (key, value, updated_at) VALUES ('k', 'v', 't')");
    EXPECT_EQ(db.scalarText("SELECT value FROM settings WHERE key = 'k'"), "v");
}

TEST(DatabaseTest, AFolderThatCannotBeMadeAtStartIsTriedAgainAtTheNextStatement)
{
    TempFolder folder;
    const SorrelTesting::ScopedEnvironment dataHome("XDG_DATA_HOME",
                                                    (folder.path() / "data").c_str());
    // The folder cannot be made while its parent is a file.
    std::ofstream(folder.path() / "data") << "x";
    // Returns a usable object although the folder could not be made; the failure is reported by
    // the statement that needs the file.
    auto database = Database::openNowOrLater();
    const auto refused = errorOf([&] { database->execute("DELETE FROM settings"); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorCase(), Case::openFailed);

    // With the file out of the way, the next statement makes the folder, opens the database and
    // then runs. The DELETE needs the settings table, so its success shows that the schema was
    // created as well.
    std::filesystem::remove(folder.path() / "data");
    database->execute("DELETE FROM settings");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "data" / "com.quillmere.Sorrel" /
                                                 "Sorrel.sqlite3"));
}

TEST(DatabaseTest, ADatabaseOpenedLaterTouchesNothingUntilItsFirstStatement)
{
    TempFolder folder;
    const SorrelTesting::ScopedEnvironment dataHome("XDG_DATA_HOME",
                                                    (folder.path() / "data").c_str());
    // Unlike openNowOrLater, this makes no attempt during the call: not even the data folder may
    // appear.
    auto database = Database::openLater();
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "data"));

    // Even a DELETE that matches no row is enough to trigger the open, schema included.
    database->execute("DELETE FROM settings");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "data" / "com.quillmere.Sorrel" /
                                                 "Sorrel.sqlite3"));
}

TEST(DatabaseTest, ABusyWriteIsTriedAgainAfterWaitsThatDouble)
{
    // The third argument marks the error as busy. The retry must go by that mark, which the
    // constraint error below lacks.
    const auto busy = [] { return DatabaseError(Case::stepFailed, "database is locked", true); };
    // Four attempts leave room for three waits, 100, 200 and 400 ms, and none follows the last
    // try. Nine failures are more than the attempts allow, so those cases never reach a success;
    // without the busy mark the first failure is final.
    const struct
    {
        const char *name;
        int failures; // the first tries that fail
        bool busyFailures;
        int calls;
        std::vector<int> waits; // milliseconds
        bool succeeds;
    } cases[] = {
        {"first try", 0, true, 1, {}, true},
        {"busy twice", 2, true, 3, {100, 200}, true},
        {"busy every time", 9, true, 4, {100, 200, 400}, false},
        {"another error", 9, false, 1, {}, false},
    };
    for (const auto &c : cases) {
        std::vector<int> waits;
        // The wait is replaced by a recorder, so the test takes no real time and the exact
        // durations can be compared.
        const BusyRetry retry{.attempts = 4,
                              .firstWait = std::chrono::milliseconds(100),
                              .wait = [&](std::chrono::milliseconds time) {
                                  waits.push_back(static_cast<int>(time.count()));
                              }};
        int calls = 0;
        bool succeeded = false;
        // The error leaves retryWhileBusy when the attempts are used up, or at once when it is not
        // busy. `succeeded` then keeps its false.
        try {
            succeeded = retryWhileBusy(retry, [&] {
                // Compares the count before this call: with two failures, calls 0 and 1 throw and
                // the third returns true.
                if (calls++ < c.failures)
                    throw c.busyFailures ? busy() : DatabaseError(Case::stepFailed, "constraint");
                return true;
            });
        } catch (const DatabaseError &) {
        }
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(waits, c.waits) << c.name;
        EXPECT_EQ(succeeded, c.succeeds) << c.name;
    }
}

TEST(DatabaseTest, AnOlderFormOfATableIsKeptAsItIs)
{
    TempFolder folder;
    const auto file = folder.path() / "Sorrel.sqlite3";
    {
        // The inner scope closes this connection before the file is opened again.
        Database first(file);
        // The replacement shares only its name and the id column with the table of the script, so
        // a rebuilt or extended table would show in the column list.
        first.exec("DROP TABLE reports; CREATE TABLE reports (id TEXT PRIMARY KEY, legacy TEXT)");
    }
    Database reopened(file);
    const auto columns = reopened.query("SELECT name FROM pragma_table_info('reports')", {},
                                        [](const DatabaseRow &row) { return row.text(0); });
    EXPECT_EQ(columns, (std::vector<std::string>{"id", "legacy"}));
}

TEST(DatabaseTest, ConstraintsOfTheSchemaRefuseBadRows)
{
    TestDatabase db;
    // The run 'R' and the item 'Q' are the parents that the valid rows below refer to.
    db.database->execute("INSERT INTO scan_runs (id, started_at, status) VALUES ('R', 't', "
                         "'completed')");
    // Without a column list the values go by position, so a column added to this table breaks the
    // statement. The same holds for the cases below that name no columns.
    db.database->execute("INSERT INTO quarantine_items VALUES ('Q', '/a', '/b', 'c', 1, 'x', 't', "
                         "'t', NULL, NULL)");
    // A NULL run passes because SQLite checks a foreign key only when its value is not NULL.
    // 'Protected' is refused because the comparison minds the case of letters. Where a message
    // quotes the condition, it repeats the text of the schema, so rewording the CHECK there
    // changes what is expected here.
    struct
    {
        const char *name;
        const char *sql;
        const char *expectedMessage; // empty when the statement must succeed
    } cases[] = {
        {"report naming an unknown run",
         "INSERT INTO reports VALUES ('1', 'cleanup', 'csv', 't', NULL, 'nope')",
         "FOREIGN KEY constraint failed"},
        {"report without a run",
         "INSERT INTO reports VALUES ('2', 'cleanup', 'csv', 't', NULL, NULL)", ""},
        {"report naming a stored run",
         "INSERT INTO reports VALUES ('3', 'cleanup', 'csv', 't', NULL, 'R')", ""},
        {"restore of an unknown item", "INSERT INTO restore_actions VALUES ('1', 'nope', 't')",
         "FOREIGN KEY constraint failed"},
        {"restore of a stored item", "INSERT INTO restore_actions VALUES ('2', 'Q', 't')", ""},
        {"run status", "INSERT INTO scan_runs (id, started_at, status) VALUES ('S', 't', 'done')",
         "CHECK constraint failed: status IN ('running', 'completed', 'cancelled', 'failed')"},
        {"item risk level",
         "INSERT INTO scan_items VALUES ('I', 'R', '/p', 'p', 1, 'c', 'Protected', 'r', 't', NULL, "
         "NULL, NULL)",
         "CHECK constraint failed: risk_level IN ('safe', 'review', 'advanced', 'protected', "
         "'neverAutoDelete')"},
        {"report kind", "INSERT INTO reports VALUES ('4', 'bogus', 'csv', 't', NULL, NULL)",
         "CHECK constraint failed"},
        {"report format", "INSERT INTO reports VALUES ('5', 'cleanup', 'txt', 't', NULL, NULL)",
         "CHECK constraint failed"},
        {"task kind",
         "INSERT INTO scheduled_tasks (id, kind, frequency) VALUES ('1', 'x', 'daily')",
         "CHECK constraint failed"},
        {"task frequency",
         "INSERT INTO scheduled_tasks (id, kind, frequency) VALUES ('2', 'scan', 'hourly')",
         "CHECK constraint failed"},
    };
    for (const auto &c : cases) {
        const auto error = errorOf([&] { db.database->execute(c.sql); });
        if (std::string(c.expectedMessage).empty()) {
            // The message is built only when the expectation fails, and then the error holds a
            // value, so reading it here is valid.
            EXPECT_FALSE(error) << c.name << ": " << error->what();
            continue;
        }
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->errorCase(), Case::stepFailed) << c.name;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. It is needed because SQLite adds the constraint's text after "CHECK
        // constraint failed", and several cases give only those words.
        EXPECT_EQ(error->message().rfind(c.expectedMessage, 0), 0u)
            << c.name << ": " << error->message();
    }
}

TEST(DatabaseTest, StatementsFailWithTheRightCase)
{
    TestDatabase db;
    db.database->exec("CREATE TABLE t (a, b)");
    // The cases share one database and run in order: the failing script relies on the table t made
    // above, and the key violation leaves the table u that is counted after the loop. Both exec
    // cases expect stepFailed, even for the existing table, which SQLite already rejects while
    // compiling.
    struct
    {
        const char *name;
        std::function<void()> run;
        Case expectedCase;
    } cases[] = {
        {"statement that yields a row", [&] { db.database->execute("SELECT 1"); },
         Case::stepFailed},
        {"statement that does not compile", [&] { db.database->execute("SELEKT 1"); },
         Case::prepareFailed},
        {"text holding no statement", [&] { db.database->execute("  "); }, Case::prepareFailed},
        {"query that does not compile",
         [&] {
             db.database->query("SELECT nope FROM t", {}, [](const DatabaseRow &) { return 0; });
         },
         Case::prepareFailed},
        {"script that fails", [&] { db.database->exec("CREATE TABLE t (a)"); }, Case::stepFailed},
        {"key violation",
         [&] {
             db.database->exec("CREATE TABLE u (a PRIMARY KEY); INSERT INTO u VALUES (1); INSERT "
                               "INTO u VALUES (1)");
         },
         Case::stepFailed},
    };
    for (const auto &c : cases) {
        const auto error = errorOf(c.run);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->errorCase(), c.expectedCase) << c.name << ": " << error->what();
        EXPECT_FALSE(error->message().empty()) << c.name;
    }
    // The statements of a script before the failing one keep their effect.
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM u"), 1);
}

TEST(DatabaseTest, BindingFollowsTheParameterOrderAndCutsTextAtNul)
{
    TestDatabase db;
    db.database->exec("CREATE TABLE t (a, b, c)");
    // The length 5 keeps the NUL inside the string, and binding stops there, leaving 'ab'. Only
    // two values are given for three parameters; SQLite treats an unbound parameter as NULL, which
    // is what column c shows.
    db.database->execute(
        "INSERT INTO t VALUES (?, ?, ?)",
        {DatabaseValue::text(std::string("ab\0cd", 5)), DatabaseValue::integer(-7)});
    // The largest 64-bit integer must pass without loss, and the two UTF-8 bytes of the last text
    // must come back unchanged.
    db.database->execute("INSERT INTO t VALUES (?, ?, ?)",
                         {DatabaseValue::null(), DatabaseValue::integer(INT64_MAX),
                          DatabaseValue::text("sp\xC3\xA4t")});
    // quote() shows the stored type as well as the value: text appears in quotes, numbers bare and
    // NULL as a word. A -7 stored as text would read '-7'.
    const auto rows = db.database->query(
        "SELECT quote(a) || ',' || quote(b) || ',' || quote(c) FROM t ORDER BY rowid", {},
        [](const DatabaseRow &row) { return row.text(0); });
    EXPECT_EQ(rows,
              (std::vector<std::string>{"'ab',-7,NULL", "NULL,9223372036854775807,'sp\xC3\xA4t'"}));
}

TEST(DatabaseTest, AQueryThatFailsPartWayReturnsNoRows)
{
    TestDatabase db;
    db.database->exec("CREATE TABLE t (value); INSERT INTO t VALUES (1), (2), (3), (4), (5)");
    // Counts the calls of the row function, to prove that the query failed after it had begun to
    // deliver rows.
    int mapped = 0;
    const auto error = errorOf([&] {
        // The smallest 64-bit integer has no positive counterpart, so abs() raises an overflow.
        // Rows 1 and 2 are mapped, the value 3 fails, and the exception keeps the two results
        // already made from the caller.
        db.database->query(
            "SELECT CASE WHEN value > 2 THEN abs(-9223372036854775808) ELSE value END FROM t", {},
            [&](const DatabaseRow &row) {
                ++mapped;
                return row.integer(0);
            });
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Case::stepFailed);
    EXPECT_EQ(error->message(), "integer overflow");
    EXPECT_EQ(mapped, 2);
}

TEST(DatabaseTest, ColumnReadersApplyTheirFallbacks)
{
    TestDatabase db;
    db.database->exec("CREATE TABLE v (value)");
    // Stores one value as the only row of v and reads it back through the given reader. The value
    // is pasted into the SQL as a literal, so texts bring their own quotes. The column has no
    // declared type, so SQLite keeps the value in the type it was written in.
    const auto read = [&](const char *stored, auto reader) {
        // Emptying the table first makes the front row the one just stored.
        db.database->exec("DELETE FROM v");
        db.database->execute(std::string("INSERT INTO v VALUES (") + stored + ")");
        auto rows = db.database->query("SELECT value FROM v", {}, reader);
        // A copy, not a reference into the vector (vector<bool> hands out proxies).
        return typename decltype(rows)::value_type(rows.front());
    };
    // Lower bound for the times that fall back to the present, checked at the end of this test.
    const auto before = SorrelCore::now();

    // Text, optional text and path.
    EXPECT_EQ(read("NULL", [](const DatabaseRow &r) { return r.text(0); }), "");
    EXPECT_EQ(read("NULL", [](const DatabaseRow &r) { return r.optionalText(0); }), std::nullopt);
    // Empty text is a value, not an absent one: only NULL gives nullopt.
    EXPECT_EQ(read("''", [](const DatabaseRow &r) { return r.optionalText(0); }), "");
    // A NULL path becomes the root folder, not an empty path, so callers cannot tell it from a
    // stored "/".
    EXPECT_EQ(read("NULL", [](const DatabaseRow &r) { return r.path(0); }), "/");
    EXPECT_EQ(read("'/a/b c'", [](const DatabaseRow &r) { return r.path(0); }), "/a/b c");

    // Flags and integers.
    EXPECT_TRUE(read("7", [](const DatabaseRow &r) { return r.flag(0); }));
    EXPECT_FALSE(read("0", [](const DatabaseRow &r) { return r.flag(0); }));
    EXPECT_EQ(read("NULL", [](const DatabaseRow &r) { return r.integer(0); }), 0);

    // Identifiers.
    const auto uuid = SorrelCore::Uuid::fromText("0A1B2C3D-4E5F-4061-8283-A4B5C6D7E8F9");
    // The stored text is lower case and the expected id was parsed from upper case: case must not
    // matter.
    EXPECT_EQ(read("'0a1b2c3d-4e5f-4061-8283-a4b5c6d7e8f9'",
                   [](const DatabaseRow &r) { return r.uuid(0); }),
              uuid);
    // An unreadable id is replaced by a new one at each read, so two reads of the same column
    // differ. Code that needs a steady id must read it once and keep it.
    const auto twoReads =
        read("'xyz'", [](const DatabaseRow &r) { return std::pair(r.uuid(0), r.uuid(0)); });
    EXPECT_NE(twoReads.first, twoReads.second);
    EXPECT_FALSE(twoReads.first.isNil());
    // The optional reader reports unreadable text the same way as NULL and makes up no id.
    EXPECT_EQ(read("'xyz'", [](const DatabaseRow &r) { return r.optionalUuid(0); }), std::nullopt);
    EXPECT_EQ(read("NULL", [](const DatabaseRow &r) { return r.optionalUuid(0); }), std::nullopt);

    // Times: a text without fractional seconds is unreadable.
    struct
    {
        const char *stored;
        std::optional<SorrelCore::Timestamp> expected; // nullopt: unreadable
    } times[] = {
        {"'2024-01-01T00:00:00.250Z'", millisecondsAfterEpoch(1704067200250)},
        {"'2024-01-01T00:00:00Z'", std::nullopt},
        {"'yesterday'", std::nullopt},
        {"NULL", std::nullopt},
    };
    for (const auto &t : times) {
        const auto optional =
            read(t.stored, [](const DatabaseRow &r) { return r.optionalTime(0); });
        // The required reader has no way to say "unreadable" and gives the current time instead,
        // so the result must lie between `before` and now.
        const auto required = read(t.stored, [](const DatabaseRow &r) { return r.time(0); });
        EXPECT_EQ(optional, t.expected) << t.stored;
        if (t.expected) {
            EXPECT_EQ(required, *t.expected) << t.stored;
        } else {
            EXPECT_GE(required, before) << t.stored;
            EXPECT_LE(required, SorrelCore::now()) << t.stored;
        }
    }
}

TEST(DatabaseTest, TimesAreWrittenWithExactlyThreeFractionalDigitsInUtc)
{
    // The fixed width also makes the texts sort in the order of their times, which a varying
    // number of digits would not.
    const std::regex form(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");
    // Fractions below a millisecond are cut, not rounded: 250 ms plus 999 µs stays .250. One
    // millisecond before the epoch must borrow from the day before and give 23:59:59.999.
    struct
    {
        SorrelCore::Timestamp time;
        const char *expected;
    } cases[] = {
        {millisecondsAfterEpoch(0), "1970-01-01T00:00:00.000Z"},
        {millisecondsAfterEpoch(1704067200250), "2024-01-01T00:00:00.250Z"},
        {millisecondsAfterEpoch(-1), "1969-12-31T23:59:59.999Z"},
        {millisecondsAfterEpoch(1704067200250) + std::chrono::microseconds(999),
         "2024-01-01T00:00:00.250Z"},
        {millisecondsAfterEpoch(7289654399999), "2200-12-31T23:59:59.999Z"},
        {millisecondsAfterEpoch(951868799001), "2000-02-29T23:59:59.001Z"},
    };
    TestDatabase db;
    db.database->exec("CREATE TABLE v (value)");
    for (const auto &c : cases) {
        const auto value = DatabaseValue::time(c.time);
        db.database->execute("INSERT INTO v VALUES (?)", {value});
        // The value holds its time as text; std::get would throw if it were stored as another
        // type.
        const auto text = std::get<std::string>(value.storage());
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(text, SorrelCore::toIso8601(c.time)); // one format for the database and JSON
        EXPECT_TRUE(std::regex_match(text, form)) << text;
    }
    // The rowid order is the order of insertion, so row n belongs to case n.
    const auto read = db.database->query("SELECT value FROM v ORDER BY rowid", {},
                                         [](const DatabaseRow &r) { return r.time(0); });
    ASSERT_EQ(read.size(), std::size(cases));
    // Index 2 is the case of -1 ms: a time before the epoch must survive both writing and reading.
    EXPECT_EQ(read[2], millisecondsAfterEpoch(-1));
}

TEST(DatabaseTest, OpenDefaultCreatesTheSupportFolder)
{
    TempFolder folder;
    const char *previous = std::getenv("XDG_DATA_HOME");
    // The text is copied because setenv may make the pointer from getenv invalid. The optional
    // keeps an unset variable apart from an empty one.
    const std::optional<std::string> saved =
        previous ? std::optional<std::string>(previous) : std::nullopt;
    const auto restore = [&] {
        if (saved)
            setenv("XDG_DATA_HOME", saved->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    };

    // Neither "data" nor "nested" exists yet, so the whole chain of folders has to be made.
    setenv("XDG_DATA_HOME", (folder.path() / "data" / "nested").c_str(), 1);
    auto database = Database::openDefault();
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "data" / "nested" /
                                                 "com.quillmere.Sorrel" / "Sorrel.sqlite3"));

    // A folder that cannot be created: its parent is a file.
    std::ofstream(folder.path() / "file") << "x";
    setenv("XDG_DATA_HOME", (folder.path() / "file").c_str(), 1);
    const auto error = errorOf([] { Database::openDefault(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Case::openFailed);
    // This is the system's text for the failed folder, not SQLite's "unable to open database
    // file": the folder error itself must reach the caller.
    EXPECT_EQ(error->message(), "Not a directory");
    restore();
}

TEST(DatabaseTest, OnlyItsOwnerMayReadTheDatabaseAndItsFolder)
{
    // With the usual umask the database was 0644 and named the user's files to anyone.
    const mode_t oldMask = ::umask(022);
    TempFolder folder;
    const char *previous = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> saved =
        previous ? std::optional<std::string>(previous) : std::nullopt;
    const std::filesystem::path data = folder.path() / "data";
    const std::filesystem::path support = data / "com.quillmere.Sorrel";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    // The mask drops the file type and keeps the permission bits. A missing file gives 0, which
    // matches none of the expected values, so it fails the check. lstat looks at the entry itself
    // and does not follow a link.
    const auto bits = [](const std::filesystem::path &path) {
        struct stat facts;
        return ::lstat(path.c_str(), &facts) == 0 ? facts.st_mode & 07777 : 0;
    };

    // The connection lives only until the end of this statement, so the file is closed when its
    // bits are read. The umask alone would have left 0755 on the folder and 0644 on the file.
    Database::openDefault()->execute("INSERT INTO audit_log (id, occurred_at, "
                                     "event_type, detail) VALUES ('A', '2024', 'e', '{}')");
    EXPECT_EQ(bits(support), 0700u);
    EXPECT_EQ(bits(support / "Sorrel.sqlite3"), 0600u);

    // Left wider by an earlier run: taken back at the next open, journals included.
    std::filesystem::permissions(support, std::filesystem::perms(0755));
    std::filesystem::permissions(support / "Sorrel.sqlite3", std::filesystem::perms(0644));
    // An empty write-ahead log made by hand, so that the next open finds a journal whose bits it
    // has to narrow.
    std::ofstream(support / "Sorrel.sqlite3-wal").close();
    std::filesystem::permissions(support / "Sorrel.sqlite3-wal", std::filesystem::perms(0644));
    Database::openDefault();
    EXPECT_EQ(bits(support), 0700u);
    EXPECT_EQ(bits(support / "Sorrel.sqlite3"), 0600u);
    EXPECT_EQ(bits(support / "Sorrel.sqlite3-wal"), 0600u);

    // A database opened where SQLite makes its journal as it writes: the journal takes the
    // database file's bits.
    const std::filesystem::path other = folder.path() / "other.sqlite3";
    // Stays open during the checks below, because SQLite removes the -wal and -shm files when the
    // last connection closes.
    Database database(other);
    EXPECT_EQ(bits(other), 0600u);
    // WAL mode with a write makes SQLite create both side files itself, after the open has already
    // set the bits of the database.
    database.exec("PRAGMA journal_mode = WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    EXPECT_EQ(bits(other.native() + "-wal"), 0600u);
    EXPECT_EQ(bits(other.native() + "-shm"), 0600u);

    // The old pointer serves only to tell set from unset; its text may be gone after setenv, so
    // the copy is written back.
    if (previous)
        setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    ::umask(oldMask);
}

} // namespace
} // namespace SorrelPersistence
