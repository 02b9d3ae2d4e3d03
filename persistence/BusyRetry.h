#pragma once

#include "persistence/DatabaseError.h"

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace SorrelPersistence {

// How a write that finds the database locked by another connection (after the connection's own
// busy timeout) is tried again: after a wait that doubles each time, up to `attempts` tries in
// all. The defaults wait 1, 2 and 4 s between four tries, so with the 5 s busy timeout a write
// gives up after about 27 s.
struct BusyRetry
{
    int attempts = 4;
    std::chrono::milliseconds firstWait{1000};
    // Waits between two tries; a test gives one that lets the lock go instead.
    std::function<void(std::chrono::milliseconds)> wait = [](std::chrono::milliseconds time) {
        std::this_thread::sleep_for(time);
    };
};

// Runs `work` and returns what it returns; while it throws a DatabaseError whose busy() is true,
// waits and runs it again, as `retry` says. Throws the last error when no try succeeded, and any
// other error at once.
template <typename Work>
decltype(auto) retryWhileBusy(const BusyRetry &retry, Work &&work)
{
    std::chrono::milliseconds wait = retry.firstWait;
    for (int attempt = 1;; ++attempt) {
        try {
            return work();
        } catch (const DatabaseError &error) {
            if (!error.busy() || attempt >= retry.attempts)
                throw;
        }
        if (retry.wait)
            retry.wait(wait);
        wait *= 2;
    }
}

} // namespace SorrelPersistence
