#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace SorrelCore {

// Runs blocking work whose duration the caller cannot control (the size of a large folder)
// without letting it stall the caller beyond a limit.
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

// Starts `task` on a background thread that the process keeps track of, and returns the stop
// source of its token; nullopt when no thread could be started. When the process exits (after
// `main` returns, or at std::exit), every such thread still running is asked to stop and
// joined, so none outlives the objects it may use. Any thread may call it.
std::optional<std::stop_source> startTracked(std::function<void(std::stop_token)> task);

// The result type of a work: work(stop) for a work that takes a stop token, else work().
template <typename Work>
using WorkResult = typename std::conditional_t<std::is_invocable_v<Work &, std::stop_token>,
                                               std::invoke_result<Work &, std::stop_token>,
                                               std::invoke_result<Work &>>::type;

// Runs `work` on a background thread and waits at most `timeoutSeconds` for it. Returns its
// result, or nullopt when the limit passed first (a limit of zero or less, or NaN, returns
// nullopt unless the work has already finished when the wait begins).
//
// When the limit passes, a work that takes a std::stop_token is asked to stop, so that it ends
// at its next step; either kind then runs on to its end on its own, its result is dropped. At
// the latest it is stopped and waited for when the process exits (see startTracked). `work` is
// moved into the thread, so everything it uses must be captured by value or be shared
// ownership: a reference to the caller's locals would dangle once the caller has returned. A
// work that throws counts as giving no result. Never throws; blocks the caller for at most
// the limit plus scheduling delay; any number of calls may run at once from any thread.
template <typename Work>
auto run(double timeoutSeconds, Work work) -> std::optional<WorkResult<Work>>
{
    using Result = WorkResult<Work>;
    static_assert(!std::is_void_v<Result>, "the work must return a value");

    auto box = std::make_shared<ResultBox<Result>>();
    auto stop = startTracked([box, work = std::move(work)](std::stop_token token) mutable {
        std::optional<Result> result;
        try {
            if constexpr (std::is_invocable_v<Work &, std::stop_token>)
                result.emplace(work(std::move(token)));
            else
                result.emplace(work());
        } catch (...) {
            // A failing work gives no result; nothing may leave the thread.
        }
        std::lock_guard lock(box->mutex);
        box->value = std::move(result);
        box->done = true;
        box->finished.notify_all();
    });
    if (!stop)
        return std::nullopt;

    const auto deadline = std::chrono::steady_clock::now() + limitDuration(timeoutSeconds);
    std::unique_lock lock(box->mutex);
    if (!box->finished.wait_until(lock, deadline, [&] { return box->done; })) {
        stop->request_stop();
        return std::nullopt;
    }
    return std::move(box->value);
}

} // namespace TimeBoundedExecution

} // namespace SorrelCore
