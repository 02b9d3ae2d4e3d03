#include "persistence/DatabaseError.h"

#include <utility>

namespace SorrelPersistence {

DatabaseError::DatabaseError(Case errorCase, std::string message, bool busy)
    : m_case(errorCase), m_message(std::move(message)),
      m_text(toText(errorCase) + "(\"" + m_message + "\")"), m_busy(busy)
{}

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

} // namespace SorrelPersistence
