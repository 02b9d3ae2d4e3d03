#include "core/TimeBoundedExecution.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace SorrelCore;
using namespace std::chrono_literals;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(TimeBoundedExecution, ReturnsAResultThatArrivesInTime)
{
    const auto start = std::chrono::steady_clock::now();
    const auto result = TimeBoundedExecution::run(30.0, [] {
        std::this_thread::sleep_for(50ms);
        return 42;
    });
    EXPECT_EQ(result, 42);
    // The caller waits for the work, not for the limit.
    EXPECT_LT(secondsSince(start), 20.0);
}

TEST(TimeBoundedExecution, ReturnsNothingAtTheLimitWhileTheWorkRunsOn)
{
    // The work waits until the test releases it, so its end is known to come after the limit.
    auto release = std::make_shared<std::promise<void>>();
    auto finished = std::make_shared<std::promise<std::string>>();
    std::shared_future<void> released = release->get_future().share();
    auto done = finished->get_future();

    const auto start = std::chrono::steady_clock::now();
    const auto result = TimeBoundedExecution::run(0.2, [released, finished] {
        released.wait();
        std::string text = "late";
        finished->set_value(text);
        return text;
    });
    const double waited = secondsSince(start);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_GE(waited, 0.15);

    // The work was still running when the caller returned; it now completes on its own.
    EXPECT_EQ(done.wait_for(0s), std::future_status::timeout);
    release->set_value();
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(done.get(), "late");
}

TEST(TimeBoundedExecution, ALimitOfZeroOrLessGivesNothingForSlowWork)
{
    for (const double limit : {0.0, -1.0, std::nan("")}) {
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        const auto result = TimeBoundedExecution::run(limit, [released] {
            released.wait();
            return 1;
        });
        EXPECT_EQ(result, std::nullopt) << limit;
        release->set_value();
    }
}

TEST(TimeBoundedExecution, AThrowingWorkGivesNothing)
{
    const auto result =
        TimeBoundedExecution::run(30.0, []() -> int { throw std::runtime_error("no"); });
    EXPECT_EQ(result, std::nullopt);
}

TEST(TimeBoundedExecution, ConcurrentCallsKeepTheirOwnResults)
{
    std::vector<std::thread> callers;
    std::vector<std::optional<int>> results(20);
    for (int i = 0; i < 20; ++i) {
        callers.emplace_back([i, &results] {
            results[i] = TimeBoundedExecution::run(30.0, [i] {
                std::this_thread::sleep_for(std::chrono::milliseconds(5 * (20 - i)));
                return i * i;
            });
        });
    }
    for (auto &caller : callers)
        caller.join();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(results[i], i * i) << i;
}
