/*
 * Gives each refusal case one fixed name, which both the exception's what() and toText return, so
 * the two cannot differ.
 */
#include "SorrelApp/cleanup/QuarantineEngineError.h"

namespace SorrelApp {

namespace {

const char *caseName(QuarantineEngineError::Case errorCase)
{
    switch (errorCase) {
    case QuarantineEngineError::Case::protectedPath:
        return "protectedPath";
    case QuarantineEngineError::Case::sourceMissing:
        return "sourceMissing";
    case QuarantineEngineError::Case::quarantinedFileMissing:
        return "quarantinedFileMissing";
    case QuarantineEngineError::Case::restoreDestinationOccupied:
        return "restoreDestinationOccupied";
    }
    // Reached only by a value outside the enumeration; leaving out a default label lets compilers
    // warn of an unhandled case.
    return "";
}

} // namespace

const char *QuarantineEngineError::what() const noexcept
{
    return caseName(m_case);
}

std::string toText(QuarantineEngineError::Case errorCase)
{
    return caseName(errorCase);
}

} // namespace SorrelApp
