#pragma once

#include "core/QuarantineEngine.h"

#include <functional>
#include <memory>
#include <mutex>

namespace SorrelApp {

// The quarantine engine of a database that may not be open yet (locked by another connection,
// its folder not made): the real engine is built by `build` at the first call (prepare or an
// operation) or, when that fails, again at each later call until it succeeds; until then the
// unavailable engine answers, touching nothing on disk. So a store that could not be opened at
// start serves from the first operation after it can be, without a restart, and the build (which
// may wait for the database) runs on the thread of the first caller, never on the constructor's.
// Any thread; calls to the real engine run as it says.
class DeferredQuarantineEngine final : public SorrelCore::QuarantineEngine
{
public:
    // Builds the real engine, or throws (or returns null) when it cannot be built yet.
    using Build = std::function<std::shared_ptr<const SorrelCore::QuarantineEngine>()>;

    explicit DeferredQuarantineEngine(Build build);

    SorrelCore::QuarantineResult
    quarantine(const std::vector<SorrelCore::ScanItem> &items) const override;
    void restore(const SorrelCore::QuarantineItem &item) const override;
    void permanentlyDelete(const SorrelCore::QuarantineItem &item) const override;

    // Builds the real engine now when it is not built yet and can be; a failure is left for the
    // next call. Blocks while the build runs (the database's open, the engine's start-up
    // recovery): call it from a worker thread.
    void prepare() const;

    // Whether the real engine has been built. Blocks while a build runs.
    bool isAvailable() const;

private:
    // The real engine, built now when it is not yet and can be; else the unavailable engine.
    std::shared_ptr<const SorrelCore::QuarantineEngine> engine() const;

    Build m_build;
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<const SorrelCore::QuarantineEngine> m_engine;
};

} // namespace SorrelApp
