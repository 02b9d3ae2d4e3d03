#include "core/OrderedParallel.h"

#include "testing/StopWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace SorrelCore;
using namespace std::chrono_literals;

namespace {

using SorrelTesting::waitForStop;

// A flag that one thread raises and another waits for.
struct Flag
{
    std::mutex mutex;
    std::condition_variable raised;
    bool up = false;

    void raise()
    {
        std::lock_guard lock(mutex);
        up = true;
        raised.notify_all();
    }
    // True once raised; false when a generous bound passed first.
    bool waitRaised()
    {
        std::unique_lock lock(mutex);
        return raised.wait_for(lock, 60s, [this] { return up; });
    }
};

struct Counts
{
    std::atomic<int> started{0};
    std::atomic<int> returned{0};
};

} // namespace

TEST(OrderedParallel, ResultsArriveInPushOrderOnAnyNumberOfThreads)
{
    struct Case
    {
        const char *name;
        std::size_t count;
        unsigned threads;
    };
    const Case cases[] = {{"nothing", 0, 4},       {"inline", 50, 1},
                          {"no threads", 50, 0},   {"fewer items than threads", 3, 8},
                          {"many items", 2000, 4}, {"two threads", 300, 2}};
    for (const auto &c : cases) {
        std::vector<std::size_t> seen;
        computeInOrder<std::string>(
            c.count, c.threads, [](std::size_t i) { return std::to_string(i * 3); },
            [&](std::size_t i, std::string &&result) {
                EXPECT_EQ(result, std::to_string(i * 3)) << c.name;
                seen.push_back(i);
            });
        ASSERT_EQ(seen.size(), c.count) << c.name;
        for (std::size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], i) << c.name;
    }
}

TEST(OrderedParallel, AThrowingJobIsAnErrorOfItsOwnTurn)
{
    for (const unsigned threads : {1u, 4u}) {
        OrderedParallel<int> work(threads);
        for (int i = 0; i < 6; ++i) {
            work.push([i](std::stop_token) {
                if (i == 2)
                    throw std::runtime_error("unreadable");
                return i * 10;
            });
        }
        EXPECT_EQ(work.take(), 0) << threads;
        EXPECT_EQ(work.take(), 10) << threads;
        EXPECT_THROW(work.take(), std::runtime_error) << threads;
        // The work goes on after the error.
        EXPECT_EQ(work.take(), 30) << threads;
        EXPECT_EQ(work.take(), 40) << threads;
        EXPECT_EQ(work.take(), 50) << threads;
    }

    // Through the item-by-item form, the error reaches the caller at that item.
    std::vector<std::size_t> consumed;
    EXPECT_THROW(computeInOrder<int>(
                     100, 4,
                     [](std::size_t i) {
                         if (i == 40)
                             throw std::runtime_error("unreadable");
                         return static_cast<int>(i);
                     },
                     [&](std::size_t i, int) { consumed.push_back(i); }),
                 std::runtime_error);
    EXPECT_EQ(consumed.size(), 40u);
}

TEST(OrderedParallel, DestructionStopsTheJobsUnderWayAndJoinsEveryThread)
{
    const auto counts = std::make_shared<Counts>();
    std::latch threeStarted(3);
    {
        OrderedParallel<int> work(3);
        for (int i = 0; i < 10; ++i) {
            work.push([counts, &threeStarted](std::stop_token stop) {
                if (++counts->started <= 3)
                    threeStarted.count_down();
                const bool stopped = waitForStop(stop);
                ++counts->returned;
                return stopped ? 1 : 0;
            });
        }
        // Left without taking anything: the three jobs under way must be told to stop.
        threeStarted.wait();
    }
    // Every thread has been joined, so every job that started has returned.
    EXPECT_EQ(counts->returned.load(), counts->started.load());
    EXPECT_EQ(counts->started.load(), 3);

    // An exception of the consumer leaves the same way.
    const auto consumerCounts = std::make_shared<Counts>();
    EXPECT_THROW(computeInOrder<int>(
                     50, 4,
                     [&](std::size_t) {
                         ++consumerCounts->started;
                         ++consumerCounts->returned;
                         return 0;
                     },
                     [](std::size_t i, int) {
                         if (i == 5)
                             throw std::logic_error("consumer");
                     }),
                 std::logic_error);
    EXPECT_EQ(consumerCounts->returned.load(), consumerCounts->started.load());
}

TEST(OrderedParallel, AJobPastItsLimitIsAskedToStopAndGivesWhatItHas)
{
    OrderedParallel<int> work(2, 10ms);
    // The first job only ends when asked to stop, answering what it has "counted" so far.
    work.push([](std::stop_token stop) { return waitForStop(stop) ? 7 : -1; });
    work.push([](std::stop_token stop) { return stop.stop_requested() ? -1 : 8; });
    EXPECT_EQ(work.take(), 7);
    EXPECT_EQ(work.take(), 8);

    // A job that starts while the consumer waits for an earlier one is held to its limit too
    // (a hang here was once ended only by the earlier job). The first job ignores its stop
    // and ends only once the third has been stopped by its limit.
    OrderedParallel<int> later(2, 10ms);
    auto thirdStopped = std::make_shared<Flag>();
    later.push([thirdStopped](std::stop_token) { return thirdStopped->waitRaised() ? 1 : -1; });
    later.push([](std::stop_token stop) { return waitForStop(stop) ? 2 : -1; });
    later.push([thirdStopped](std::stop_token stop) {
        if (!waitForStop(stop))
            return -1;
        thirdStopped->raise();
        return 3;
    });
    EXPECT_EQ(later.take(), 1);
    EXPECT_EQ(later.take(), 2);
    EXPECT_EQ(later.take(), 3);
}

TEST(OrderedParallel, AThreadThatCannotStartIsAnErrorOnlyWhenNoneDid)
{
    struct Case
    {
        const char *name;
        int threadsThatStart;
    };
    for (const Case &c : {Case{"none", 0}, Case{"one of four", 1}, Case{"three of four", 3}}) {
        int started = 0;
        OrderedParallel<int> work(4, std::nullopt, [&](std::function<void()> body) {
            if (started == c.threadsThatStart)
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            ++started;
            return std::thread(std::move(body));
        });
        if (c.threadsThatStart == 0) {
            EXPECT_THROW(work.push([](std::stop_token) { return 1; }), ThreadStartError) << c.name;
            continue;
        }
        for (int i = 0; i < 8; ++i)
            work.push([i](std::stop_token) { return i; });
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(work.take(), i) << c.name;
        EXPECT_EQ(started, c.threadsThatStart) << c.name;
    }
}

TEST(OrderedParallel, ASlowItemHoldsBackOnlyItsOwnTurn)
{
    // Item 5 can only finish once item 4 has been handed over, and item 20 once item 19 has:
    // work that waited for a whole run of items, rather than each item, would never end.
    for (const unsigned threads : {2u, 4u}) {
        Flag fourTaken;
        Flag nineteenTaken;
        std::vector<std::size_t> seen;
        computeInOrder<std::size_t>(
            40, threads,
            [&](std::size_t i) {
                if (i == 5) {
                    EXPECT_TRUE(fourTaken.waitRaised());
                }
                if (i == 20) {
                    EXPECT_TRUE(nineteenTaken.waitRaised());
                }
                return i;
            },
            [&](std::size_t i, std::size_t &&result) {
                EXPECT_EQ(result, i);
                seen.push_back(i);
                if (i == 4)
                    fourTaken.raise();
                if (i == 19)
                    nineteenTaken.raise();
            });
        EXPECT_EQ(seen.size(), 40u) << threads;
    }
}

TEST(OrderedParallel, WorkersComputeAsFarAheadAsAsked)
{
    // Item 0 finishes only once item 299 is computed: 150 items ahead for each of two workers
    // leave room for it, where the usual few would leave both waiting for item 0's turn.
    Flag lastComputed;
    std::size_t consumed = 0;
    computeInOrder<std::size_t>(
        400, 2,
        [&](std::size_t i) {
            if (i == 0) {
                EXPECT_TRUE(lastComputed.waitRaised());
            }
            if (i == 299)
                lastComputed.raise();
            return i;
        },
        [&](std::size_t i, std::size_t &&result) {
            EXPECT_EQ(result, i);
            ++consumed;
        },
        150);
    EXPECT_EQ(consumed, 400u);
}

TEST(OrderedParallel, EachItemOfAForEachRunsOnceAndAWaitingOneHoldsBackNoOther)
{
    for (const unsigned threads : {1u, 2u, 8u}) {
        constexpr std::size_t count = 1000;
        std::vector<std::atomic<int>> runs(count);
        Flag lastRun;
        forEachInParallel(count, threads, [&](std::size_t i) {
            // On worker threads item 0 waits for the last item; alone, it cannot.
            if (i == 0 && threads > 1) {
                EXPECT_TRUE(lastRun.waitRaised()) << threads;
            }
            ++runs[i];
            if (i == count - 1)
                lastRun.raise();
        });
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(runs[i], 1) << threads << " item " << i;
    }
}

TEST(OrderedParallel, AForEachThrowsTheErrorOfItsLowestFailingItemAfterEveryItemBefore)
{
    for (const unsigned threads : {1u, 2u, 8u}) {
        std::vector<std::atomic<bool>> ran(200);
        try {
            forEachInParallel(200, threads, [&](std::size_t i) {
                ran[i] = true;
                if (i == 50)
                    throw std::runtime_error("fifty");
                if (i == 120)
                    throw std::runtime_error("later");
            });
            ADD_FAILURE() << threads << ": no error";
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "fifty") << threads;
        }
        for (std::size_t i = 0; i <= 50; ++i)
            EXPECT_TRUE(ran[i]) << threads << " item " << i;
    }
}
