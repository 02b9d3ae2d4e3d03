#pragma once

#include "persistence/DatabaseError.h"
#include "persistence/DatabaseRow.h"
#include "persistence/DatabaseValue.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace SorrelPersistence {

class PreparedStatement;

// Sorrel's one connection to its SQLite database, shared by reference by the five stores.
//
// Every statement runs under the connection's lock, so statements from different threads
// never overlap and each caller waits for its own. The lock is recursive: `serially` holds it
// across several statements (a transaction), and statements run inside it on the same thread
// take it again without waiting. Foreign keys are enforced. A statement that finds the file
// locked by another connection waits up to the busy timeout (5 s unless given) for the lock to
// go, then fails with a DatabaseError whose busy() is true. The connection keeps its temporary
// files in memory and a page cache of 32 MiB.
class Database final
{
public:
    static constexpr std::chrono::milliseconds defaultBusyTimeout{5000};

    // Opens (creating when missing) the database file at `path` and runs the schema script, then
    // upgradeSchema. The file and its journals are readable by their owner only (0600; wider
    // bits of an existing file are taken back). Throws DatabaseError: openFailed when the file
    // cannot be opened, stepFailed when the script fails (a file that is not a database, for
    // one); the connection is then closed.
    explicit Database(const std::filesystem::path &path,
                      std::chrono::milliseconds busyTimeout = defaultBusyTimeout);
    ~Database();

    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Creates Sorrel's support folder (with its parents) as a private folder (0700, wider bits
    // of an existing one taken back, a link there refused) and opens "Sorrel.sqlite3" in it.
    // Throws DatabaseError openFailed when the folder cannot be made, else as the constructor.
    static std::shared_ptr<Database> openDefault();

    // The database at `path` (Sorrel's "Sorrel.sqlite3" in its support folder when empty),
    // opened now when it can be, else at the next statement that needs it: until an open
    // succeeds, each statement tries it again (the folder's creation included) and fails with
    // the open's DatabaseError (openFailed when the folder cannot be made). A file that was locked,
    // or a folder that could not be made, at start then serves as soon as it can. Never throws.
    static std::shared_ptr<Database>
    openNowOrLater(const std::filesystem::path &path = {},
                   std::chrono::milliseconds busyTimeout = defaultBusyTimeout);

    // The same database, not opened yet: the first statement that needs it (or openIfNeeded)
    // opens it, on whichever thread runs it, so that a caller that must not wait for another
    // connection's lock can leave the open to another thread. Touches nothing on disk; never
    // throws.
    static std::shared_ptr<Database>
    openLater(const std::filesystem::path &path = {},
              std::chrono::milliseconds busyTimeout = defaultBusyTimeout);

    // Opens a database made by openNowOrLater or openLater that is not open yet; nothing for an
    // open one.
    // Throws as the constructor (openFailed also when the folder cannot be made).
    void openIfNeeded();

    // Runs a script of one or more statements that return no rows. Statements before a
    // failing one keep their effect. Throws stepFailed.
    void exec(const std::string &script);

    // Runs one statement that returns no rows, with `bindings` bound to its parameters in
    // order (parameters beyond the list stay NULL). Throws prepareFailed when it does not
    // compile, stepFailed when it fails or yields a row.
    void execute(const std::string &sql, const std::vector<DatabaseValue> &bindings = {});

    // Runs one statement and returns what `map` makes of each row, in SQLite's order. When
    // stepping fails part-way, no rows are returned and stepFailed is thrown.
    template <typename Map>
    auto query(const std::string &sql, const std::vector<DatabaseValue> &bindings, Map &&map)
        -> std::vector<std::invoke_result_t<Map &, const DatabaseRow &>>
    {
        std::vector<std::invoke_result_t<Map &, const DatabaseRow &>> rows;
        forEachRow(sql, bindings, [&](const DatabaseRow &row) { rows.push_back(map(row)); });
        return rows;
    }

    // Calls `onRow` for each row; the row is valid only during the call. Throws as `query`.
    void forEachRow(const std::string &sql, const std::vector<DatabaseValue> &bindings,
                    const std::function<void(const DatabaseRow &)> &onRow);

    // Compiles a statement for repeated execution. The statement holds the connection's lock
    // for as long as it lives, so no other thread's statement runs in between. Throws
    // prepareFailed.
    PreparedStatement prepare(const std::string &sql);

    // Runs `work` while holding the connection's lock: no other thread's statement can run
    // until it returns or throws. Used to keep a transaction to its own statements.
    template <typename Work>
    decltype(auto) serially(Work &&work)
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Work>(work)();
    }

    // Runs `work` as one transaction under the connection's lock: BEGIN, `work`, COMMIT; when
    // `work` or the commit throws, ROLLBACK and the error is thrown again, so that none of its
    // statements keeps its effect.
    template <typename Work>
    void inTransaction(Work &&work)
    {
        serially([&] {
            exec("BEGIN TRANSACTION");
            try {
                std::forward<Work>(work)();
                exec("COMMIT");
            } catch (...) {
                try {
                    exec("ROLLBACK");
                } catch (const DatabaseError &) {
                    // The transaction's own error is the one to report.
                }
                throw;
            }
        });
    }

    // Binds `bindings` to parameters 1, 2, … of `statement`: text as UTF-8 up to its first
    // NUL character, integers as 64-bit, NULL as NULL. Texts are not copied: `bindings` must
    // outlive the statement's run.
    static void bind(const std::vector<DatabaseValue> &bindings, sqlite3_stmt *statement);

private:
    friend class PreparedStatement;

    struct Closer
    {
        void operator()(sqlite3 *handle) const;
    };

    struct Later
    {};
    Database(Later, std::filesystem::path path, bool makeFolder,
             std::chrono::milliseconds busyTimeout);

    // Opens the connection and runs the schema script; the lock is held.
    void open();
    // The connection, opened first when it is not yet; the lock is held.
    sqlite3 *handle();
    sqlite3_stmt *compile(const std::string &sql);
    std::string lastMessage() const;

    std::recursive_mutex m_mutex;
    std::filesystem::path m_path;
    bool m_makeFolder = false; // the file's folder is made (with its parents) before an open
    std::chrono::milliseconds m_busyTimeout;
    std::unique_ptr<sqlite3, Closer> m_handle;
};

// A compiled statement that runs again and again with new bindings, holding the connection's
// lock from its creation to its destruction. Made by Database::prepare.
class PreparedStatement final
{
public:
    PreparedStatement(PreparedStatement &&other) noexcept;
    PreparedStatement &operator=(PreparedStatement &&) = delete;
    ~PreparedStatement();

    // Runs the statement once with `bindings`, then resets it and clears its bindings, so it
    // keeps no pointer into `bindings`. Throws stepFailed when it fails or yields a row.
    void execute(const std::vector<DatabaseValue> &bindings);

private:
    friend class Database;
    PreparedStatement(Database &database, sqlite3_stmt *statement,
                      std::unique_lock<std::recursive_mutex> lock);

    Database *m_database;
    sqlite3_stmt *m_statement;
    std::unique_lock<std::recursive_mutex> m_lock;
};

} // namespace SorrelPersistence
