#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace SorrelTesting {

// Blocks until `stop` is triggered, as a slow step that only a stop request ends; true when it
// was, false when the generous bound passed first (so a missing request fails a test instead
// of hanging it).
inline bool waitForStop(const std::stop_token &stop,
                        std::chrono::seconds bound = std::chrono::seconds(60))
{
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, bound, [] { return false; });
    return stop.stop_requested();
}

} // namespace SorrelTesting
