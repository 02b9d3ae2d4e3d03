#include "persistence/DatabaseError.h"

#include <sqlite3.h>

#include <utility>

namespace SorrelPersistence {

DatabaseError::DatabaseError(Case errorCase, std::string message, bool busy, int resultCode)
    : m_case(errorCase), m_message(std::move(message)),
      m_text(toText(errorCase) + "(\"" + m_message + "\")"), m_busy(busy), m_resultCode(resultCode)
{}

DatabaseError::Cause DatabaseError::cause() const
{
    switch (m_resultCode & 0xff) {
    case SQLITE_OK:
        return m_case == Case::openFailed ? Cause::notSQLite : Cause::other;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Cause::damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Cause::busy;
    case SQLITE_CANTOPEN:
        return Cause::cannotOpen;
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_READONLY:
        return Cause::notAllowed;
    case SQLITE_IOERR:
        return Cause::diskError;
    case SQLITE_FULL:
        return Cause::diskFull;
    case SQLITE_NOMEM:
        return Cause::outOfMemory;
    default:
        return Cause::other;
    }
}

std::string toText(DatabaseError::Case errorCase)
{
    switch (errorCase) {
    case DatabaseError::Case::openFailed:
        return "openFailed";
    case DatabaseError::Case::prepareFailed:
        return "prepareFailed";
    case DatabaseError::Case::stepFailed:
        return "stepFailed";
    }
    return {};
}

std::string plainCause(const DatabaseError &error)
{
    using Cause = DatabaseError::Cause;
    switch (error.cause()) {
    case Cause::damaged:
        return "the database file is damaged.";
    case Cause::busy:
        return "another program is using the database.";
    case Cause::cannotOpen:
        return "the database file cannot be opened.";
    case Cause::notAllowed:
        return "Sorrel is not allowed to use the database file.";
    case Cause::diskError:
        return "the disk could not be read.";
    case Cause::diskFull:
        return "the disk is full.";
    case Cause::outOfMemory:
        return "there was not enough memory.";
    case Cause::notSQLite:
        return "Sorrel's data folder cannot be used (" + error.message() + ").";
    case Cause::other:
        break;
    }
    return "the database reported an error (" + error.message() + ").";
}

} // namespace SorrelPersistence
