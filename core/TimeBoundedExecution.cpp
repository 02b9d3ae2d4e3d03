#include "core/TimeBoundedExecution.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <list>
#include <system_error>
#include <thread>

namespace SorrelCore::TimeBoundedExecution {

namespace {

// The threads of the time-bounded work of this process. One that has ended is joined when the
// next one starts; the rest are stopped and joined when the process exits.
class Threads final
{
public:
    Threads() = default;
    Threads(const Threads &) = delete;
    Threads &operator=(const Threads &) = delete;

    ~Threads()
    {
        std::list<Tracked> left;
        {
            std::lock_guard lock(m_mutex);
            left.swap(m_threads);
        }
        // std::jthread asks for a stop before it joins.
        left.clear();
    }

    std::optional<std::stop_source> start(std::function<void(std::stop_token)> task)
    {
        // Declared before the lock, so the ended threads are joined after it is released.
        std::list<Tracked> ended;
        std::lock_guard lock(m_mutex);
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            const auto next = std::next(it);
            if (it->finished->load())
                ended.splice(ended.end(), m_threads, it);
            it = next;
        }
        auto finished = std::make_shared<std::atomic<bool>>(false);
        try {
            m_threads.push_back(
                Tracked{std::jthread([task = std::move(task), finished](std::stop_token stop) {
                            task(std::move(stop));
                            finished->store(true);
                        }),
                        finished});
        } catch (const std::system_error &) {
            return std::nullopt;
        }
        return m_threads.back().thread.get_stop_source();
    }

private:
    struct Tracked
    {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    std::mutex m_mutex;
    std::list<Tracked> m_threads;
};

Threads &threads()
{
    static Threads instance;
    return instance;
}

} // namespace

std::chrono::steady_clock::duration limitDuration(double seconds)
{
    const double limit = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, 3.2e9);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(limit));
}

std::optional<std::stop_source> startTracked(std::function<void(std::stop_token)> task)
{
    return threads().start(std::move(task));
}

} // namespace SorrelCore::TimeBoundedExecution
