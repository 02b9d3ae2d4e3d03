#include "core/TimeBoundedExecution.h"

#include "testing/StopWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>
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
    // The work ends when another thread lets it, so the caller has usually begun to wait. The
    // limit is far beyond any test run: a caller that waited for the limit would never return.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    std::jthread releaser([release] { release->set_value(); });
    const auto result = TimeBoundedExecution::run(1e7, [released] {
        released.wait();
        return 42;
    });
    EXPECT_EQ(result, 42);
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
    constexpr int count = 20;
    // Each work ends only after every work with a higher index has ended, so the works end in
    // the reverse of the order in which they were started.
    struct Order
    {
        std::mutex mutex;
        std::condition_variable changed;
        int ended = 0;
    };
    auto order = std::make_shared<Order>();
    std::vector<std::thread> callers;
    std::vector<std::optional<int>> results(count);
    for (int i = 0; i < count; ++i) {
        callers.emplace_back([i, &results, order] {
            results[i] = TimeBoundedExecution::run(1e7, [i, order] {
                std::unique_lock lock(order->mutex);
                order->changed.wait(lock, [&] { return order->ended == count - 1 - i; });
                ++order->ended;
                order->changed.notify_all();
                return i * i;
            });
        });
    }
    for (auto &caller : callers)
        caller.join();
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(results[i], i * i) << i;
}

TEST(TimeBoundedExecution, AWorkThatTakesAStopTokenIsAskedToStopAtTheLimit)
{
    auto ended = std::make_shared<std::promise<bool>>();
    auto stoppedAtLimit = ended->get_future();
    const auto result = TimeBoundedExecution::run(0.05, [ended](std::stop_token stop) {
        ended->set_value(SorrelTesting::waitForStop(stop));
        return 1;
    });
    EXPECT_EQ(result, std::nullopt);
    ASSERT_EQ(stoppedAtLimit.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(stoppedAtLimit.get());

    // Within the limit the token is never triggered.
    EXPECT_EQ(TimeBoundedExecution::run(
                  30.0, [](std::stop_token stop) { return stop.stop_requested() ? 0 : 2; }),
              2);
}

TEST(TimeBoundedExecution, ThreadsStillRunningAtExitAreStoppedAndJoined)
{
    // The child process that runs the statement starts this test afresh, so the mark's name is
    // derived from this process's id, which is the child's parent id.
    const auto markFor = [](pid_t testProcess) {
        return std::filesystem::path(testing::TempDir()) /
               ("sorrel-stopped-at-exit-" + std::to_string(testProcess));
    };
    const auto marker = markFor(getpid());
    std::filesystem::remove(marker);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The work only ends when asked to stop, and then leaves a mark; the process exits while
    // it runs. A detached thread would be cut off at exit, leaving no mark.
    EXPECT_EXIT(
        {
            TimeBoundedExecution::startTracked([marker = markFor(getppid())](std::stop_token stop) {
                if (SorrelTesting::waitForStop(stop))
                    std::ofstream(marker) << "stopped";
            });
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::exists(marker));
    std::filesystem::remove(marker);
}
