#pragma once

#include <exception>
#include <string>

namespace SorrelPersistence {

// The error of every database operation and of every store. Each case carries SQLite's
// message (or "unknown error" where SQLite has none to give).
class DatabaseError final : public std::exception
{
public:
    enum class Case { openFailed, prepareFailed, stepFailed };

    // `busy`: the database file was locked by another connection (SQLite's SQLITE_BUSY or
    // SQLITE_LOCKED), so the same operation may succeed later. `resultCode`: SQLite's result code
    // (0 when the failure is not SQLite's, such as a folder that cannot be made).
    DatabaseError(Case errorCase, std::string message, bool busy = false, int resultCode = 0);

    Case errorCase() const { return m_case; }
    const std::string &message() const { return m_message; }
    bool busy() const { return m_busy; }

    // What went wrong, from SQLite's result code, for words a user can act on: the file damaged
    // or not a database, held by another connection, impossible to open, refused by the system's
    // permissions, a disk that fails or is full, memory exhausted; `notSQLite` when the open
    // failed before SQLite was asked (Sorrel's folder could not be made), else `other`.
    enum class Cause {
        other,
        damaged,
        busy,
        cannotOpen,
        notAllowed,
        diskError,
        diskFull,
        outOfMemory,
        notSQLite
    };
    Cause cause() const;

    // The case name with the message in quotation marks: stepFailed("no such table: x").
    const char *what() const noexcept override { return m_text.c_str(); }

private:
    Case m_case;
    std::string m_message;
    std::string m_text;
    bool m_busy;
    int m_resultCode;
};

// The case name, for example "openFailed".
std::string toText(DatabaseError::Case errorCase);

// What went wrong, in words a user can act on, as the end of a sentence that first says what
// could not be done ("Not saved to the scan history: the database file is damaged."): one plain
// sentence end per cause(), and SQLite's own message, in parentheses, only where the cause is
// none of those it names. Pure; any thread.
std::string plainCause(const DatabaseError &error);

} // namespace SorrelPersistence
