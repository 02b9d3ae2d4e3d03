/*
 * Forwards each quarantine operation to whichever engine engine() hands back at that moment. The
 * mutex guards the build and the m_engine pointer only: the shared pointer is copied out before
 * the operation starts, so operations do not hold this lock.
 */
#include "SorrelApp/cleanup/DeferredQuarantineEngine.h"

#include "SorrelApp/cleanup/UnavailableQuarantineEngine.h"

#include <utility>

namespace SorrelApp {

DeferredQuarantineEngine::DeferredQuarantineEngine(Build build) : m_build(std::move(build)) {}

void DeferredQuarantineEngine::prepare() const
{
    engine();
}

std::shared_ptr<const SorrelCore::QuarantineEngine> DeferredQuarantineEngine::engine() const
{
    std::lock_guard lock(m_mutex);
    // A build that returns null leaves m_engine empty, just like one that throws, so the next call
    // builds again.
    if (!m_engine && m_build) {
        try {
            m_engine = m_build();
        } catch (...) {
            // Not yet: the next call tries again.
        }
    }
    if (m_engine)
        return m_engine;
    // Not stored in m_engine, otherwise isAvailable() would report true and no later call would
    // try the build.
    static const auto unavailable = std::make_shared<const UnavailableQuarantineEngine>();
    return unavailable;
}

bool DeferredQuarantineEngine::isAvailable() const
{
    std::lock_guard lock(m_mutex);
    return m_engine != nullptr;
}

SorrelCore::QuarantineResult
DeferredQuarantineEngine::quarantine(const std::vector<SorrelCore::ScanItem> &items) const
{
    return engine()->quarantine(items);
}

void DeferredQuarantineEngine::restore(const SorrelCore::QuarantineItem &item) const
{
    engine()->restore(item);
}

void DeferredQuarantineEngine::permanentlyDelete(const SorrelCore::QuarantineItem &item) const
{
    engine()->permanentlyDelete(item);
}

} // namespace SorrelApp
