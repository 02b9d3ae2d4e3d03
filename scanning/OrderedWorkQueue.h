#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace SorrelScanning {

// Runs jobs on a few worker threads, ahead of a consumer that takes their results in the order
// the jobs were pushed. With one thread (or none) no worker is started: take() runs the job on
// the calling thread, so everything happens in order on that thread.
//
// Each job receives a stop query that answers true once the queue is being destroyed or
// `isCancelled` answers true; a long job asks it and ends early. An exception of a job is
// rethrown by take(). Destroying the queue abandons jobs not started and waits for those under
// way. Push and take from one thread only.
template <typename Result>
class OrderedWorkQueue final
{
public:
    using StopQuery = std::function<bool()>;
    using Job = std::function<Result(const StopQuery &stopped)>;

    OrderedWorkQueue(const std::function<bool()> &isCancelled, unsigned threads)
        : m_isCancelled(isCancelled), m_threads(threads), m_stopped([this] {
              return m_stopping.load(std::memory_order_relaxed) ||
                     (m_isCancelled && m_isCancelled());
          })
    {}

    ~OrderedWorkQueue()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        for (auto &worker : m_workers)
            worker.join();
    }

    OrderedWorkQueue(const OrderedWorkQueue &) = delete;
    OrderedWorkQueue &operator=(const OrderedWorkQueue &) = delete;

    bool runsInline() const { return m_threads <= 1; }

    void push(Job job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_entries.push_back(Entry{std::move(job), {}, {}, false});
        }
        if (runsInline())
            return;
        if (m_workers.size() < m_threads)
            m_workers.emplace_back([this] { work(); });
        m_changed.notify_one();
    }

    // The result of the oldest job not taken yet; blocks until it is done.
    Result take()
    {
        std::unique_lock lock(m_mutex);
        Entry &entry = m_entries[m_nextToTake];
        if (runsInline()) {
            ++m_nextToStart;
            lock.unlock();
            run(entry);
            lock.lock();
        } else {
            m_changed.wait(lock, [&entry] { return entry.done; });
        }
        ++m_nextToTake;
        if (entry.error)
            std::rethrow_exception(entry.error);
        return std::move(entry.result);
    }

private:
    struct Entry
    {
        Job job;
        Result result;
        std::exception_ptr error;
        bool done;
    };

    void run(Entry &entry)
    {
        try {
            entry.result = entry.job(m_stopped);
        } catch (...) {
            entry.error = std::current_exception();
        }
        entry.job = nullptr;
        entry.done = true;
    }

    void work()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_changed.wait(lock, [this] { return m_stopping || m_nextToStart < m_entries.size(); });
            if (m_stopping)
                return;
            Entry &entry = m_entries[m_nextToStart++]; // a deque keeps references on push_back
            lock.unlock();
            Entry finished{std::move(entry.job), {}, {}, false};
            run(finished);
            lock.lock();
            entry.result = std::move(finished.result);
            entry.error = finished.error;
            entry.done = true;
            m_changed.notify_all();
        }
    }

    const std::function<bool()> &m_isCancelled;
    const unsigned m_threads;
    std::atomic<bool> m_stopping = false;
    const StopQuery m_stopped;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Entry> m_entries;
    std::size_t m_nextToStart = 0;
    std::size_t m_nextToTake = 0;
    std::vector<std::thread> m_workers;
};

// The number of worker threads for a requested count: 0 asks for one per processor, at most 8.
unsigned workerThreads(unsigned requested);

} // namespace SorrelScanning
