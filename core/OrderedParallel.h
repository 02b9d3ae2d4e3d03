#pragma once

#include "core/Errors.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace SorrelCore {

// Runs jobs on a few worker threads ahead of one consumer, which takes their results in the
// order the jobs were pushed. So the consumer sees what a loop of run-then-use would show (the
// same results, reports and decisions, in the same order) while the slow part of each step uses
// several cores.
//
// With one thread or none no worker is started: take() runs the oldest job on the calling
// thread, so everything happens in order on that thread.
//
// Each job is stored by value and gets a stop token, triggered when the object is destroyed
// and, when a job limit is set, once the job has run that long: the consumer, while it waits in
// take(), asks every job that has overrun its limit to stop and then waits for it to return
// (a measurement, say, returns what it has counted so far). A limit has no effect on jobs run
// on the calling thread.
//
// An exception of a job is rethrown by the take() of that job, never ends the program.
// Destroying the object drops the jobs not started, asks those under way to stop and joins
// every worker. Push and take from one thread only.
template <typename Result>
class OrderedParallel final
{
public:
    using Clock = std::chrono::steady_clock;
    using Job = std::function<Result(std::stop_token stop)>;
    // Starts a thread running the given function; throws std::system_error when it cannot.
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    explicit OrderedParallel(unsigned threads, std::optional<Clock::duration> jobLimit = {},
                             ThreadStarter startThread = {})
        : m_threads(threads), m_jobLimit(jobLimit),
          m_startThread(startThread ? std::move(startThread) : ThreadStarter(startStdThread))
    {
        // Room for every worker up front: a started thread must never be lost to a failing
        // allocation.
        if (!runsInline())
            m_workers.reserve(threads);
    }

    ~OrderedParallel()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
            m_stop.request_stop();
            for (auto &entry : m_entries) {
                if (entry.stop)
                    entry.stop->request_stop();
            }
        }
        m_jobWaiting.notify_all();
        for (auto &worker : m_workers)
            worker.join();
    }

    OrderedParallel(const OrderedParallel &) = delete;
    OrderedParallel &operator=(const OrderedParallel &) = delete;

    bool runsInline() const { return m_threads <= 1; }

    // Queues a job. Starts another worker while there are fewer than asked for; when not even
    // one worker can be started, throws ThreadStartError and queues nothing.
    void push(Job job)
    {
        std::unique_lock lock(m_mutex);
        if (!runsInline() && m_workers.size() < m_threads)
            startWorker();
        Entry &entry = m_entries.emplace_back();
        entry.job = std::move(job);
        if (m_jobLimit)
            entry.stop.emplace();
        lock.unlock();
        m_jobWaiting.notify_one();
    }

    // The result of the oldest job not taken yet; blocks until it is done and rethrows its
    // exception. There must be one.
    Result take()
    {
        std::unique_lock lock(m_mutex);
        Entry &entry = m_entries.front();
        if (runsInline()) {
            ++m_nextToStart;
            Job job = std::move(entry.job);
            const std::stop_token token = tokenOf(entry);
            lock.unlock();
            run(job, token, entry);
            lock.lock();
        } else {
            waitUntilDone(entry, lock);
        }
        if (const std::exception_ptr error = entry.error) {
            dropFront();
            lock.unlock();
            std::rethrow_exception(error);
        }
        Result result = std::move(*entry.result);
        dropFront();
        return result;
    }

private:
    struct Entry
    {
        Job job;
        std::optional<std::stop_source> stop; // the job's own, when there is a job limit
        bool running = false;
        Clock::time_point startedAt;
        bool done = false;
        std::optional<Result> result;
        std::exception_ptr error;
    };

    // Removes the entry just taken. Called with the mutex held.
    void dropFront()
    {
        m_entries.pop_front();
        --m_nextToStart;
    }

    // Called with the mutex held.
    void startWorker()
    {
        try {
            m_workers.push_back(m_startThread([this] { work(); }));
        } catch (const std::system_error &) {
            // Fewer workers only make the work slower; none at all is an error.
            if (m_workers.empty())
                throw ThreadStartError();
        }
    }

    static std::thread startStdThread(std::function<void()> body)
    {
        return std::thread(std::move(body));
    }

    std::stop_token tokenOf(const Entry &entry) const
    {
        return entry.stop ? entry.stop->get_token() : m_stop.get_token();
    }

    // Runs a job outside the mutex and records its outcome in `entry`, which no other thread
    // touches until it is marked done.
    static void run(Job &job, const std::stop_token &token, Entry &entry)
    {
        try {
            entry.result.emplace(job(token));
        } catch (...) {
            entry.error = std::current_exception();
        }
        job = nullptr;
    }

    void waitUntilDone(const Entry &entry, std::unique_lock<std::mutex> &lock)
    {
        while (!entry.done) {
            const auto nextLimit = stopOverrunningJobs();
            if (nextLimit)
                m_jobStartedOrDone.wait_until(lock, *nextLimit);
            else
                m_jobStartedOrDone.wait(lock);
        }
    }

    // Asks every job that has run past its limit to stop; returns when the next limit passes.
    // Called with the mutex held.
    std::optional<Clock::time_point> stopOverrunningJobs()
    {
        if (!m_jobLimit)
            return std::nullopt;
        const auto now = Clock::now();
        std::optional<Clock::time_point> next;
        for (auto &entry : m_entries) {
            if (!entry.running || entry.done || entry.stop->stop_requested())
                continue;
            const auto limit = entry.startedAt + *m_jobLimit;
            if (limit <= now)
                entry.stop->request_stop();
            else if (!next || limit < *next)
                next = limit;
        }
        return next;
    }

    void work()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_jobWaiting.wait(lock,
                              [this] { return m_closing || m_nextToStart < m_entries.size(); });
            if (m_closing)
                return;
            // A deque keeps references to its elements when others are added or removed at
            // its ends, and an entry is removed only once it is done.
            Entry &entry = m_entries[m_nextToStart++];
            entry.running = true;
            entry.startedAt = Clock::now();
            Job job = std::move(entry.job);
            const std::stop_token token = tokenOf(entry);
            // A consumer waiting for an earlier job learns when this one's limit passes.
            if (m_jobLimit)
                m_jobStartedOrDone.notify_all();
            lock.unlock();
            run(job, token, entry);
            lock.lock();
            entry.done = true;
            m_jobStartedOrDone.notify_all();
        }
    }

    const unsigned m_threads;
    const std::optional<Clock::duration> m_jobLimit;
    const ThreadStarter m_startThread;
    std::mutex m_mutex;
    std::condition_variable m_jobWaiting;
    std::condition_variable m_jobStartedOrDone;
    std::deque<Entry> m_entries;
    std::size_t m_nextToStart = 0; // index in m_entries of the first job not started
    bool m_closing = false;
    std::stop_source m_stop;
    std::vector<std::thread> m_workers;
};

namespace Detail {

// The shared part of computeInOrder: a ring of slots, one per item in flight. Item i uses slot
// i % size in round i / size; a slot's state counts its fills and takes, so it is even (2 *
// round) while free for the item of that round and odd once that item's result is in it. Workers
// claim items one by one from a shared counter and publish each result the moment it is done,
// so one slow item holds back only its own turn. A thread whose slot is not ready looks again
// for a moment, then sleeps on the slot's condition variable; a change of a slot's state wakes
// its sleepers, and costs no lock or system call when nobody sleeps. (The ring once slept in the
// atomic's own wait, whose wake the standard library of GCC 12 could miss: a duplicate search
// then waited for ever, until anything interrupted its threads.)
template <typename Result>
class OrderedSlots final
{
public:
    explicit OrderedSlots(std::size_t size) : m_slots(size) {}

    std::size_t size() const { return m_slots.size(); }

    // Worker side. The next item to compute, or none when all are claimed or the work is ending.
    std::optional<std::size_t> claim(std::size_t count)
    {
        const std::size_t i = m_next.fetch_add(1, std::memory_order_relaxed);
        if (i >= count || m_closing.load(std::memory_order_acquire))
            return std::nullopt;
        return i;
    }

    // Waits until item i's slot is free; false when the work is ending instead.
    bool waitFree(std::size_t i) { return waitState(slot(i), freeState(i)); }

    template <typename Compute>
    void fill(std::size_t i, const Compute &compute)
    {
        Slot &s = slot(i);
        try {
            s.result.emplace(compute(i));
        } catch (...) {
            s.error = std::current_exception();
        }
        change(s, freeState(i) + 1);
    }

    // Consumer side. Waits for item i's result and frees its slot; rethrows the item's error.
    Result take(std::size_t i)
    {
        Slot &s = slot(i);
        waitState(s, freeState(i) + 1);
        std::exception_ptr error = std::exchange(s.error, nullptr);
        std::optional<Result> result = std::exchange(s.result, std::nullopt);
        change(s, freeState(i) + 2);
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }

    // Ends the work: no item is claimed any more and every worker waiting for a slot returns.
    void close()
    {
        m_closing.store(true);
        for (auto &s : m_slots) {
            // An odd state is never the free state a worker waits for, and the change wakes it
            // to see the closing. Only the consumer, which is closing, makes a state even.
            change(s, closedState);
        }
    }

private:
    struct Slot
    {
        std::atomic<std::uint32_t> state{0};
        std::optional<Result> result;
        std::exception_ptr error;
        // Threads in (or about to be in) `woken.wait`: the consumer, or the worker whose item
        // comes next in this slot.
        std::atomic<unsigned> sleepers{0};
        std::condition_variable woken;
    };

    static constexpr std::uint32_t closedState = 0xffff'ffff;

    Slot &slot(std::size_t i) { return m_slots[i % m_slots.size()]; }

    std::uint32_t freeState(std::size_t i) const
    {
        // Wraps round with the state itself; only equality is ever compared.
        return static_cast<std::uint32_t>(2 * (i / m_slots.size()));
    }

    // Sets a slot's state and wakes whoever sleeps on it. The state is stored before the
    // sleepers are counted and a sleeper is counted before it looks at the state (both in one
    // total order), so either the sleeper sees the new state or this sees the sleeper, and then
    // wakes it under the lock it holds until it waits.
    void change(Slot &s, std::uint32_t value)
    {
        s.state.store(value);
        if (s.sleepers.load() > 0) {
            const std::lock_guard lock(m_sleep);
            s.woken.notify_all();
        }
    }

    // Waits until the slot's state is `wanted`; false when the work is ending instead.
    bool waitState(Slot &s, std::uint32_t wanted)
    {
        for (int look = 0; look < looksBeforeSleep; ++look) {
            if (s.state.load(std::memory_order_acquire) == wanted)
                return true;
            if (m_closing.load(std::memory_order_acquire))
                return false;
            if (look >= looksBeforeSleep / 2)
                std::this_thread::yield();
        }
        std::unique_lock lock(m_sleep);
        ++s.sleepers;
        bool ready = false;
        while (!(ready = s.state.load() == wanted) && !m_closing.load())
            s.woken.wait(lock);
        --s.sleepers;
        return ready;
    }

    // Looks at a slot's state before sleeping: the first half at once, the rest each after
    // letting other threads run.
    static constexpr int looksBeforeSleep = 64;

    std::vector<Slot> m_slots;
    std::atomic<std::size_t> m_next{0};
    std::atomic<bool> m_closing{false};
    std::mutex m_sleep;
};

} // namespace Detail

// Computes compute(i) for every i from 0 to count - 1 on `threads` worker threads, up to
// `aheadPerWorker` items per worker ahead of the calling thread, and hands each result to
// consume(i, result) on the calling thread in index order. So the caller sees what a loop of
// compute-then-consume would show while the slow part uses several cores. The items ahead are
// the room the workers have while one item waits (a read from disk, a thread the system set
// aside): past it they wait for that item too, so work with small results keeps more ahead. An
// exception of compute is thrown by this call when its item's turn comes; one of consume stops
// the work at once (items under way are finished, none is started). Both functions are used
// only during the call. With one thread or none, or a single item, everything runs on the
// calling thread; when not even one worker can be started, throws ThreadStartError before
// computing anything.
template <typename Result, typename Compute, typename Consume>
void computeInOrder(std::size_t count, unsigned threads, const Compute &compute,
                    const Consume &consume, std::size_t aheadPerWorker = 16)
{
    if (threads <= 1 || count < 2) {
        for (std::size_t i = 0; i < count; ++i)
            consume(i, compute(i));
        return;
    }
    const std::size_t workerCount = std::min<std::size_t>(threads, count);
    Detail::OrderedSlots<Result> ring(
        std::min<std::size_t>(std::max<std::size_t>(aheadPerWorker, 1) * workerCount, count));
    std::vector<std::thread> workers;
    workers.reserve(workerCount);
    struct Ending
    {
        Detail::OrderedSlots<Result> &ring;
        std::vector<std::thread> &workers;
        ~Ending()
        {
            ring.close();
            for (auto &worker : workers)
                worker.join();
        }
    } ending{ring, workers};
    for (std::size_t w = 0; w < workerCount; ++w) {
        try {
            workers.emplace_back([&ring, &compute, count] {
                while (const auto i = ring.claim(count)) {
                    if (!ring.waitFree(*i))
                        return;
                    ring.fill(*i, compute);
                }
            });
        } catch (const std::system_error &) {
            // Fewer workers only make the work slower; none at all is an error.
            if (workers.empty())
                throw ThreadStartError();
            break;
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        consume(i, ring.take(i));
}

// Runs work(i) for every i from 0 to count - 1 on up to `threads` worker threads, each taking
// the next item nobody has taken, so an item that waits holds back no other; or on the calling
// thread alone when no worker can be started. Returns once every item taken is done. An
// exception of work stops the taking and is thrown here: of several, that of the lowest item,
// every item before which has run (as a loop would have run them before it threw).
template <typename Work>
void forEachInParallel(std::size_t count, unsigned threads, const Work &work)
{
    if (threads <= 1 || count < 2) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    std::size_t errorAt = count;
    const auto run = [&] {
        while (!failed.load(std::memory_order_acquire)) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count)
                return;
            try {
                work(i);
            } catch (...) {
                const std::lock_guard lock(errorMutex);
                if (i < errorAt) {
                    errorAt = i;
                    error = std::current_exception();
                }
                failed.store(true, std::memory_order_release);
            }
        }
    };
    const std::size_t workerCount = std::min<std::size_t>(threads, count);
    std::vector<std::thread> workers;
    workers.reserve(workerCount);
    try {
        while (workers.size() < workerCount)
            workers.emplace_back(run);
    } catch (const std::system_error &) {
        // Fewer workers only make the work slower.
    } catch (...) {
        // No room even for a thread's state: the started workers stop taking and are joined.
        failed.store(true, std::memory_order_release);
        for (auto &worker : workers)
            worker.join();
        throw;
    }
    if (workers.empty())
        run();
    for (auto &worker : workers)
        worker.join();
    if (error)
        std::rethrow_exception(error);
}

// The number of worker threads for a requested count: 0 asks for one per processor, at most
// `most`.
inline unsigned workerThreads(unsigned requested, unsigned most = 8)
{
    if (requested > 0)
        return requested;
    return std::clamp(std::thread::hardware_concurrency(), 1u, most);
}

// Threads for a batch of `count` items that read files (hashing, decoding): none below 32 items,
// where starting threads costs more than it saves, else one per processor, at most `most` (4
// keeps the memory of several large decodes at once in bounds; work that only digests what it
// reads is bound by the processors and takes them all).
inline unsigned fileReadingThreads(std::size_t count, unsigned most = 4)
{
    return count < 32 ? 0 : workerThreads(0, most);
}

} // namespace SorrelCore
