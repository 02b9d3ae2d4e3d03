#include "organisation/FolderMeasureBatch.h"

#include "core/TimeBoundedExecution.h"

#include <algorithm>

namespace SorrelOrganisation {

FolderMeasureBatch::FolderMeasureBatch(std::vector<std::filesystem::path> folders,
                                       FolderMeasure measure, double limitSeconds, unsigned threads)
    : m_folders(std::move(folders)), m_measure(std::move(measure)),
      // At least two threads, so that measures run on workers, where their limit holds.
      m_measures(std::max(threads, 2u),
                 SorrelCore::TimeBoundedExecution::limitDuration(limitSeconds)),
      m_ahead(2 * static_cast<std::size_t>(std::max(threads, 2u)))
{
    queueAhead();
}

void FolderMeasureBatch::queueAhead()
{
    for (; m_queued < m_folders.size() && m_queued < m_taken + m_ahead; ++m_queued) {
        m_measures.push([measure = m_measure, folder = m_folders[m_queued]](std::stop_token stop) {
            return measure(folder, std::move(stop));
        });
    }
}

std::int64_t FolderMeasureBatch::next()
{
    queueAhead();
    ++m_taken;
    try {
        return m_measures.take();
    } catch (const SorrelCore::ThreadStartError &) {
        throw;
    } catch (...) {
        return 0; // a failing measure counts as no answer
    }
}

} // namespace SorrelOrganisation
