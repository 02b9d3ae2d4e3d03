#include "organisation/FolderSize.h"

#include "core/TimeBoundedExecution.h"

namespace SorrelOrganisation {

std::int64_t measureFolderWithin(const FolderMeasure &measure, const std::filesystem::path &folder,
                                 double limitSeconds)
{
    std::stop_source abandon;
    const auto measured = SorrelCore::TimeBoundedExecution::run(
        limitSeconds,
        [measure, folder, token = abandon.get_token()] { return measure(folder, token); });
    if (!measured)
        abandon.request_stop();
    return measured.value_or(0);
}

} // namespace SorrelOrganisation
