#pragma once

#include "core/OrderedParallel.h"
#include "organisation/FolderSize.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace SorrelOrganisation {

// Measures a list of folders, in order, a few ahead of their caller on background threads,
// each measure given its time limit from the moment it starts. A measure still running when
// its limit has passed is asked to stop and gives what it has counted so far.
//
// Dropping the object asks the measures under way to stop and waits for them; measures not
// started are dropped. Not thread-safe: one caller at a time asks for sizes.
class FolderMeasureBatch final
{
public:
    // Throws SorrelCore::ThreadStartError when no thread can be started.
    FolderMeasureBatch(std::vector<std::filesystem::path> folders, FolderMeasure measure,
                       double limitSeconds, unsigned threads);

    // The size of the next folder of the list: the measure's answer, which is what it counted
    // until its limit passed for a measure stopped at its limit; 0 when it failed. Throws
    // SorrelCore::ThreadStartError when no thread can be started.
    std::int64_t next();

private:
    // Queues the folders up to a few ahead of the next one.
    void queueAhead();

    std::vector<std::filesystem::path> m_folders;
    FolderMeasure m_measure;
    SorrelCore::OrderedParallel<std::int64_t> m_measures;
    std::size_t m_ahead;
    std::size_t m_queued = 0;
    std::size_t m_taken = 0;
};

} // namespace SorrelOrganisation
