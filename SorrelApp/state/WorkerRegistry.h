#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace SorrelApp {

// Every thread that AppEnvironment's operations run engine work on: one std::jthread per step,
// and one serial thread for the database writes that must keep their order.
//
// Owned by the state object and used on the GUI thread only; the work itself runs on the
// threads. Nothing here ever waits for a running step except shutdown().
class WorkerRegistry final
{
public:
    enum class WorkKind {
        // Searches and scans: stopped at shutdown and by the caller's stop token.
        cancellable,
        // Steps that move or erase files (quarantine, restore, erase, archive, organise): a
        // step cut in the middle could lose its record, so no stop request ever reaches it and
        // shutdown waits for it to end.
        fileMoving,
    };

    WorkerRegistry() = default;
    // Calls shutdown().
    ~WorkerRegistry();
    WorkerRegistry(const WorkerRegistry &) = delete;
    WorkerRegistry &operator=(const WorkerRegistry &) = delete;

    // Runs `work` on a new thread. A cancellable step's token is stopped by a stop request of
    // `caller` and by shutdown(); a file-moving step gets a token that never stops. `work` must
    // not throw (an escaping exception is dropped). Also joins the threads that have ended.
    void start(WorkKind kind, std::stop_token caller, std::function<void(std::stop_token)> work);

    // Runs `job` on the serial thread after every job queued before it. Jobs are never
    // cancelled; shutdown() runs the queued ones before it returns. `job` must not throw.
    void enqueueSerial(std::function<void()> job);

    // Joins the threads whose work has returned; never waits for one still working.
    void reapFinished();

    // The number of step threads not yet joined (the serial thread not counted).
    std::size_t threadCount() const { return m_workers.size(); }

    // Stops the cancellable steps, waits for every step and every queued serial job, and joins
    // every thread. Later calls of start and enqueueSerial still work.
    void shutdown();

private:
    struct Worker
    {
        std::stop_source stop;
        bool cancellable = true;
        std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
        std::jthread thread;
    };

    struct SerialQueue
    {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
    };

    void stopSerialThread();

    std::list<Worker> m_workers;
    std::shared_ptr<SerialQueue> m_serial = std::make_shared<SerialQueue>();
    std::thread m_serialThread;
};

} // namespace SorrelApp
