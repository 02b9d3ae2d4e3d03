#include "SorrelApp/state/WorkerRegistry.h"

#include <utility>

namespace SorrelApp {

WorkerRegistry::~WorkerRegistry()
{
    shutdown();
}

void WorkerRegistry::start(WorkKind kind, std::stop_token caller,
                           std::function<void(std::stop_token)> work)
{
    reapFinished();
    Worker &worker = m_workers.emplace_back();
    worker.cancellable = kind == WorkKind::cancellable;
    const std::stop_token token = worker.cancellable ? worker.stop.get_token() : std::stop_token{};
    std::stop_source forwardTo =
        worker.cancellable ? worker.stop : std::stop_source(std::nostopstate);
    worker.thread = std::jthread([work = std::move(work), token, caller = std::move(caller),
                                  forwardTo, finished = worker.finished]() mutable {
        {
            std::stop_callback forward(caller, [&forwardTo] {
                if (forwardTo.stop_possible())
                    forwardTo.request_stop();
            });
            try {
                work(token);
            } catch (...) {
                // Nothing may leave a thread's entry function; the work reports its own
                // failures.
            }
        }
        finished->store(true);
    });
}

void WorkerRegistry::enqueueSerial(std::function<void()> job)
{
    {
        std::lock_guard lock(m_serial->mutex);
        m_serial->jobs.push_back(std::move(job));
    }
    m_serial->wake.notify_one();
    if (m_serialThread.joinable())
        return;
    m_serialThread = std::thread([queue = m_serial] {
        std::unique_lock lock(queue->mutex);
        for (;;) {
            queue->wake.wait(lock, [&] { return queue->stopping || !queue->jobs.empty(); });
            if (queue->jobs.empty())
                return; // stopping, and every job has run
            std::function<void()> next = std::move(queue->jobs.front());
            queue->jobs.pop_front();
            lock.unlock();
            try {
                next();
            } catch (...) {
                // As for the step threads: a job reports its own failures.
            }
            lock.lock();
        }
    });
}

void WorkerRegistry::reapFinished()
{
    // A thread whose flag is set has only its return left, so the join is immediate.
    std::erase_if(m_workers, [](const Worker &worker) { return worker.finished->load(); });
}

void WorkerRegistry::shutdown()
{
    for (Worker &worker : m_workers) {
        if (worker.cancellable)
            worker.stop.request_stop();
    }
    // Destroying a jthread joins it.
    m_workers.clear();
    stopSerialThread();
}

void WorkerRegistry::stopSerialThread()
{
    if (!m_serialThread.joinable())
        return;
    {
        std::lock_guard lock(m_serial->mutex);
        m_serial->stopping = true;
    }
    m_serial->wake.notify_one();
    m_serialThread.join();
    std::lock_guard lock(m_serial->mutex);
    m_serial->stopping = false;
}

} // namespace SorrelApp
