#pragma once

#include "organisation/FolderSize.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace SorrelOrganisation {

// Measures a list of folders ahead of their caller on a few background threads, each measure
// given its time limit from the moment it starts. The caller asks for the sizes in any order;
// an answer never takes longer than the folder's own measure plus the limit.
//
// The object may be dropped at any time: measures still running are told to stop and their
// results are discarded. Not thread-safe: one caller at a time asks for sizes.
class FolderMeasureBatch final
{
public:
    FolderMeasureBatch(std::vector<std::filesystem::path> folders, FolderMeasure measure,
                       double limitSeconds, std::size_t threads);
    ~FolderMeasureBatch();
    FolderMeasureBatch(const FolderMeasureBatch &) = delete;
    FolderMeasureBatch &operator=(const FolderMeasureBatch &) = delete;

    // The size of folders[index]: the measure's answer, or 0 when it took longer than the limit
    // (counted from its start) or failed. A folder no thread has started yet is started now.
    std::int64_t size(std::size_t index);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace SorrelOrganisation
