#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace SorrelDuplicates {

// Computes compute(i) for every i from 0 to count - 1 on worker threads, running ahead of the
// caller, and hands each result to consume(i, result) on the calling thread, strictly in index
// order, as soon as it is ready. So the caller sees exactly what a loop of compute-then-consume
// would show (the same results, reports and decisions, in the same order), while the slow part
// (reading and hashing files, decoding images) uses several cores. compute must not throw and
// must be safe to run on several threads at once. When consume throws, the workers stop
// claiming items, are joined, and the exception propagates. Small jobs run inline.
template <typename Result, typename Compute, typename Consume>
void computeAheadInOrder(std::size_t count, const Compute &compute, const Consume &consume)
{
    constexpr std::size_t inlineBelow = 32;
    const unsigned workers = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    if (count < inlineBelow || workers < 2) {
        for (std::size_t i = 0; i < count; ++i)
            consume(i, compute(i));
        return;
    }

    std::vector<std::optional<Result>> results(count);
    const std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[count]);
    for (std::size_t i = 0; i < count; ++i)
        ready[i].store(false, std::memory_order_relaxed);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> abandoned{false};

    std::vector<std::jthread> threads;
    // Declared after the threads, so destroyed first: an exception from consume stops the
    // workers before they are joined.
    struct Abandon
    {
        std::atomic<bool> &flag;
        ~Abandon() { flag.store(true); }
    } abandonOnExit{abandoned};

    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            while (!abandoned.load(std::memory_order_relaxed)) {
                const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
                if (i >= count)
                    return;
                results[i].emplace(compute(i));
                ready[i].store(true, std::memory_order_release);
                ready[i].notify_one();
            }
        });
    }
    for (std::size_t i = 0; i < count; ++i) {
        ready[i].wait(false, std::memory_order_acquire);
        consume(i, std::move(*results[i]));
        results[i].reset();
    }
}

} // namespace SorrelDuplicates
