#include "organisation/ArchiveEngineError.h"

namespace SorrelOrganisation {

ArchiveEngineError::ArchiveEngineError(Case errorCase, std::string output)
    : m_case(errorCase), m_output(std::move(output)), m_description(toText(errorCase))
{
    if (m_case == Case::zipFailed || m_case == Case::unzipFailed)
        m_description += "(\"" + m_output + "\")";
}

ArchiveEngineError ArchiveEngineError::zipFailed(std::string output)
{
    return {Case::zipFailed, std::move(output)};
}

ArchiveEngineError ArchiveEngineError::unzipFailed(std::string output)
{
    return {Case::unzipFailed, std::move(output)};
}

ArchiveEngineError ArchiveEngineError::archiveMissing()
{
    return {Case::archiveMissing, {}};
}

ArchiveEngineError ArchiveEngineError::destinationOccupied()
{
    return {Case::destinationOccupied, {}};
}

std::string_view toText(ArchiveEngineError::Case errorCase)
{
    switch (errorCase) {
    case ArchiveEngineError::Case::zipFailed:
        return "zipFailed";
    case ArchiveEngineError::Case::unzipFailed:
        return "unzipFailed";
    case ArchiveEngineError::Case::archiveMissing:
        return "archiveMissing";
    case ArchiveEngineError::Case::destinationOccupied:
        return "destinationOccupied";
    }
    return "zipFailed";
}

} // namespace SorrelOrganisation
