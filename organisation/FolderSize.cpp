#include "organisation/FolderSize.h"

#include "organisation/FolderMeasureBatch.h"

namespace SorrelOrganisation {

std::int64_t measureFolderWithin(const FolderMeasure &measure, const std::filesystem::path &folder,
                                 double limitSeconds)
{
    try {
        return FolderMeasureBatch({folder}, measure, limitSeconds, 1).next();
    } catch (...) {
        return 0; // no thread to measure on
    }
}

} // namespace SorrelOrganisation
