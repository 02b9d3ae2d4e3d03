#include "persistence/Database.h"

#include "persistence/Schema.h"
#include "platform/Paths.h"
#include "platform/PrivateFile.h"

#include <sqlite3.h>

#include <string_view>
#include <utility>
#include <variant>

namespace SorrelPersistence {

namespace {

constexpr const char *unknownError = "unknown error";

// Another connection holds the lock that the call needed.
bool isBusy(int result)
{
    return (result & 0xff) == SQLITE_BUSY || (result & 0xff) == SQLITE_LOCKED;
}

// Settings of this connection alone, for speed; nothing in the file changes. Every item insert
// of a scan save keeps a statement journal (its replace may cascade): in memory that costs a
// copy, in a temporary file a write per page. The larger page cache keeps a large save from
// spilling pages to the file before it commits.
constexpr std::string_view connectionSettings = "PRAGMA temp_store = MEMORY;\n"
                                                "PRAGMA cache_size = -32768;\n";

// Finalizes a statement when the scope ends, after a failure as after success.
struct StatementGuard
{
    sqlite3_stmt *statement;
    ~StatementGuard() { sqlite3_finalize(statement); }
};

} // namespace

void Database::Closer::operator()(sqlite3 *handle) const
{
    sqlite3_close(handle);
}

Database::Database(const std::filesystem::path &path, std::chrono::milliseconds busyTimeout)
    : m_path(path), m_busyTimeout(busyTimeout)
{
    std::lock_guard lock(m_mutex);
    open();
}

Database::Database(Later, std::filesystem::path path, bool makeFolder,
                   std::chrono::milliseconds busyTimeout)
    : m_path(std::move(path)), m_makeFolder(makeFolder), m_busyTimeout(busyTimeout)
{}

Database::~Database() = default;

void Database::open()
{
    if (m_makeFolder) {
        if (auto failure = SorrelPlatform::createPrivateFolder(m_path.parent_path()))
            throw DatabaseError(DatabaseError::Case::openFailed, *failure);
    }
    // The database names the user's files: only its owner may read it, nor its journals, which
    // SQLite makes with the bits of the database file. A failure here is left for the open to
    // report.
    SorrelPlatform::makeFilePrivate(m_path, true);
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        SorrelPlatform::makeFilePrivate(m_path.native() + suffix, false);
    sqlite3 *handle = nullptr;
    const int result = sqlite3_open(m_path.c_str(), &handle);
    if (result != SQLITE_OK || !handle) {
        std::string message = unknownError;
        if (result != SQLITE_OK && handle) {
            if (const char *text = sqlite3_errmsg(handle))
                message = text;
        }
        sqlite3_close(handle);
        throw DatabaseError(DatabaseError::Case::openFailed, message, isBusy(result), result);
    }
    std::unique_ptr<sqlite3, Closer> opened(handle);
    // Another connection's lock (a second window, the scheduler) is waited out for a while
    // rather than failing a write whose file move has already happened.
    sqlite3_busy_timeout(handle, static_cast<int>(m_busyTimeout.count()));
    // The connection serves only once its schema script has run: a script that fails (the file
    // locked, or not a database) closes it again.
    m_handle = std::move(opened);
    try {
        exec(std::string(schemaScript()));
        upgradeSchema(*this);
        exec(std::string(connectionSettings));
    } catch (...) {
        m_handle.reset();
        throw;
    }
}

sqlite3 *Database::handle()
{
    if (!m_handle)
        open();
    return m_handle.get();
}

std::shared_ptr<Database> Database::openDefault()
{
    const auto folder = SorrelPlatform::sorrelSupportDirectory();
    if (auto failure = SorrelPlatform::createPrivateFolder(folder))
        throw DatabaseError(DatabaseError::Case::openFailed, *failure);
    return std::make_shared<Database>(folder / "Sorrel.sqlite3");
}

std::shared_ptr<Database> Database::openNowOrLater(const std::filesystem::path &path,
                                                   std::chrono::milliseconds busyTimeout)
{
    auto database = openLater(path, busyTimeout);
    try {
        database->openIfNeeded();
    } catch (...) {
        // Tried again by the next statement.
    }
    return database;
}

std::shared_ptr<Database> Database::openLater(const std::filesystem::path &path,
                                              std::chrono::milliseconds busyTimeout)
{
    const bool standard = path.empty();
    return std::shared_ptr<Database>(new Database(
        Later{}, standard ? SorrelPlatform::sorrelSupportDirectory() / "Sorrel.sqlite3" : path,
        standard, busyTimeout));
}

void Database::openIfNeeded()
{
    std::lock_guard lock(m_mutex);
    handle();
}

std::string Database::lastMessage() const
{
    const char *text = sqlite3_errmsg(m_handle.get());
    return text ? text : unknownError;
}

void Database::exec(const std::string &script)
{
    std::lock_guard lock(m_mutex);
    char *error = nullptr;
    const int result = sqlite3_exec(handle(), script.c_str(), nullptr, nullptr, &error);
    if (result == SQLITE_OK)
        return;
    std::string message = error ? error : unknownError;
    sqlite3_free(error);
    throw DatabaseError(DatabaseError::Case::stepFailed, message, isBusy(result), result);
}

sqlite3_stmt *Database::compile(const std::string &sql)
{
    sqlite3_stmt *statement = nullptr;
    const int result = sqlite3_prepare_v2(handle(), sql.c_str(), -1, &statement, nullptr);
    if (result != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        throw DatabaseError(DatabaseError::Case::prepareFailed, lastMessage(), isBusy(result),
                            result);
    }
    return statement;
}

void Database::bind(const std::vector<DatabaseValue> &bindings, sqlite3_stmt *statement)
{
    int index = 1;
    for (const auto &value : bindings) {
        const auto &storage = value.storage();
        const std::string *text = std::get_if<std::string>(&storage);
        if (const auto *borrowed = std::get_if<const std::string *>(&storage))
            text = *borrowed;
        if (text) {
            // Length -1: the text ends at its first NUL character. No copy: every caller keeps
            // the values alive until the statement has run and its bindings are cleared.
            sqlite3_bind_text(statement, index, text->c_str(), -1, SQLITE_STATIC);
        } else if (const auto *integer = std::get_if<std::int64_t>(&storage)) {
            sqlite3_bind_int64(statement, index, *integer);
        } else {
            sqlite3_bind_null(statement, index);
        }
        ++index;
    }
}

void Database::execute(const std::string &sql, const std::vector<DatabaseValue> &bindings)
{
    std::lock_guard lock(m_mutex);
    StatementGuard guard{compile(sql)};
    bind(bindings, guard.statement);
    const int result = sqlite3_step(guard.statement);
    if (result != SQLITE_DONE)
        throw DatabaseError(DatabaseError::Case::stepFailed, lastMessage(), isBusy(result), result);
}

void Database::forEachRow(const std::string &sql, const std::vector<DatabaseValue> &bindings,
                          const std::function<void(const DatabaseRow &)> &onRow)
{
    std::lock_guard lock(m_mutex);
    StatementGuard guard{compile(sql)};
    bind(bindings, guard.statement);
    const DatabaseRow row(guard.statement);
    int result = sqlite3_step(guard.statement);
    while (result == SQLITE_ROW) {
        onRow(row);
        result = sqlite3_step(guard.statement);
    }
    if (result != SQLITE_DONE)
        throw DatabaseError(DatabaseError::Case::stepFailed, lastMessage(), isBusy(result), result);
}

PreparedStatement Database::prepare(const std::string &sql)
{
    std::unique_lock lock(m_mutex);
    sqlite3_stmt *statement = compile(sql);
    return PreparedStatement(*this, statement, std::move(lock));
}

PreparedStatement::PreparedStatement(Database &database, sqlite3_stmt *statement,
                                     std::unique_lock<std::recursive_mutex> lock)
    : m_database(&database), m_statement(statement), m_lock(std::move(lock))
{}

PreparedStatement::PreparedStatement(PreparedStatement &&other) noexcept
    : m_database(other.m_database), m_statement(std::exchange(other.m_statement, nullptr)),
      m_lock(std::move(other.m_lock))
{}

PreparedStatement::~PreparedStatement()
{
    // Finalized before the lock is released (members unwind after this body).
    sqlite3_finalize(m_statement);
}

void PreparedStatement::execute(const std::vector<DatabaseValue> &bindings)
{
    Database::bind(bindings, m_statement);
    const int result = sqlite3_step(m_statement);
    std::string message = result == SQLITE_DONE ? std::string() : m_database->lastMessage();
    // Ready for the next run, holding no pointer into `bindings`.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    if (result != SQLITE_DONE)
        throw DatabaseError(DatabaseError::Case::stepFailed, message, isBusy(result), result);
}

} // namespace SorrelPersistence
