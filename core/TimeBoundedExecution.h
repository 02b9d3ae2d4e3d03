#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace SorrelCore {

// Runs blocking work whose duration the caller cannot control (a system tool, the size of a
// large folder) without letting it stall the caller beyond a limit.
namespace TimeBoundedExecution {

// The holder shared by the caller and the background work of one call; it lives until both
// have let go of it.
template <typename Result>
struct ResultBox
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<Result> value;
};

// A limit in seconds as a duration of the steady clock: NaN and limits of zero or less give
// zero; limits beyond a century, as good as none, are cut there so as not to overflow the clock.
std::chrono::steady_clock::duration limitDuration(double seconds);

// Starts `task` on a new detached thread. Returns false when no thread could be started.
bool startDetached(std::function<void()> task);

// Runs `work` on a background thread and waits at most `timeoutSeconds` for it. Returns its
// result, or nullopt when the limit passed first (a limit of zero or less, or NaN, returns
// nullopt unless the work has already finished when the wait begins).
//
// The work is not cancelled at the limit: it runs on to its end, its result is dropped, and any
// process or handle it owns lives until then. `work` is moved into the thread, so everything
// it uses must be captured by value or be shared ownership: a reference to the caller's locals
// would dangle once the caller has returned. A work that throws counts as giving no result.
// Never throws; blocks the caller for at most the limit plus scheduling delay; any number of
// calls may run at once from any thread.
template <typename Work>
auto run(double timeoutSeconds, Work work) -> std::optional<std::invoke_result_t<Work &>>
{
    using Result = std::invoke_result_t<Work &>;
    static_assert(!std::is_void_v<Result>, "the work must return a value");

    auto box = std::make_shared<ResultBox<Result>>();
    const bool started = startDetached([box, work = std::move(work)]() mutable {
        std::optional<Result> result;
        try {
            result.emplace(work());
        } catch (...) {
            // A failing work gives no result; nothing may leave the thread.
        }
        std::lock_guard lock(box->mutex);
        box->value = std::move(result);
        box->done = true;
        box->finished.notify_all();
    });
    if (!started)
        return std::nullopt;

    const auto deadline = std::chrono::steady_clock::now() + limitDuration(timeoutSeconds);
    std::unique_lock lock(box->mutex);
    if (!box->finished.wait_until(lock, deadline, [&] { return box->done; }))
        return std::nullopt;
    return std::move(box->value);
}

} // namespace TimeBoundedExecution

} // namespace SorrelCore
