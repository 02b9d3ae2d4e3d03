#include "organisation/FolderMeasureBatch.h"

#include "core/TimeBoundedExecution.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

namespace SorrelOrganisation {

namespace {

using Clock = std::chrono::steady_clock;

struct Slot
{
    std::filesystem::path folder;
    bool claimed = false;
    Clock::time_point startedAt;
    bool done = false;
    Clock::time_point finishedAt;
    std::optional<std::int64_t> size;
};

} // namespace

// Lives as long as the batch or any of its threads, whichever is longer.
struct FolderMeasureBatch::Shared
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Slot> slots;
    std::size_t nextUnclaimed = 0;
    FolderMeasure measure;
    Clock::duration limit{};
    std::stop_source abandon;

    // Claims the first unclaimed slot; nullopt when none is left or the batch was dropped.
    // Called with the mutex held.
    std::optional<std::size_t> claim()
    {
        while (nextUnclaimed < slots.size() && slots[nextUnclaimed].claimed)
            ++nextUnclaimed;
        if (abandon.stop_requested() || nextUnclaimed == slots.size())
            return std::nullopt;
        return nextUnclaimed;
    }

    void start(std::size_t index)
    {
        slots[index].claimed = true;
        slots[index].startedAt = Clock::now();
    }

    // Measures one claimed slot with the mutex released.
    static void run(const std::shared_ptr<Shared> &shared, std::size_t index,
                    std::unique_lock<std::mutex> &lock)
    {
        const std::filesystem::path folder = shared->slots[index].folder;
        lock.unlock();
        std::optional<std::int64_t> size;
        try {
            size = shared->measure(folder, shared->abandon.get_token());
        } catch (...) {
            // A failing measure counts as no answer; nothing may leave the thread.
        }
        lock.lock();
        shared->slots[index].done = true;
        shared->slots[index].finishedAt = Clock::now();
        shared->slots[index].size = size;
        shared->changed.notify_all();
    }

    // One worker: measures unclaimed folders in order until none is left.
    static void work(const std::shared_ptr<Shared> &shared)
    {
        std::unique_lock lock(shared->mutex);
        while (const auto index = shared->claim()) {
            shared->start(*index);
            shared->changed.notify_all();
            run(shared, *index, lock);
        }
    }
};

FolderMeasureBatch::FolderMeasureBatch(std::vector<std::filesystem::path> folders,
                                       FolderMeasure measure, double limitSeconds,
                                       std::size_t threads)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->measure = std::move(measure);
    m_shared->limit = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(limitSeconds, 0.0)));
    for (auto &folder : folders)
        m_shared->slots.push_back(Slot{.folder = std::move(folder),
                                       .claimed = false,
                                       .startedAt = {},
                                       .done = false,
                                       .finishedAt = {},
                                       .size = std::nullopt});
    const std::size_t count = std::min(threads, m_shared->slots.size());
    for (std::size_t i = 0; i < count; ++i)
        SorrelCore::TimeBoundedExecution::startDetached(
            [shared = m_shared] { Shared::work(shared); });
}

FolderMeasureBatch::~FolderMeasureBatch()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->abandon.request_stop();
}

std::int64_t FolderMeasureBatch::size(std::size_t index)
{
    std::unique_lock lock(m_shared->mutex);
    Slot &slot = m_shared->slots.at(index);
    if (!slot.claimed) {
        // Every worker is still busy: this folder gets a thread of its own.
        m_shared->start(index);
        const bool started =
            SorrelCore::TimeBoundedExecution::startDetached([shared = m_shared, index] {
                std::unique_lock workerLock(shared->mutex);
                Shared::run(shared, index, workerLock);
            });
        if (!started)
            return 0;
    }
    const auto deadline = slot.startedAt + m_shared->limit;
    m_shared->changed.wait_until(lock, deadline, [&] { return slot.done; });
    // A measure that overran its limit counts as unanswered even when it finished before its
    // size was asked for, as it would have if it had been waited for.
    return slot.done && slot.finishedAt <= deadline ? slot.size.value_or(0) : 0;
}

} // namespace SorrelOrganisation
