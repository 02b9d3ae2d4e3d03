/*
 * Pins down the pure functions behind the progress display with tables of inputs and expected
 * results: the clamped fraction, the percentage text, the duration text and the estimate of the
 * time left. An empty optional means there is nothing to show, and callers must keep it apart from
 * zero, which has a text of its own. No widget or real clock is involved, since the current time
 * is passed in as an argument.
 */
#include "SorrelApp/screens/kit/ScanProgressBar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace SorrelApp;
using namespace std::chrono_literals;

namespace {

using Seconds = std::chrono::duration<double>;

// Builds a fixed point in time from the clock's epoch. The cast cuts off fractions finer than the
// timestamp's tick.
SorrelCore::Timestamp at(double seconds)
{
    return SorrelCore::Timestamp{} +
           std::chrono::duration_cast<SorrelCore::Timestamp::duration>(Seconds(seconds));
}

} // namespace

TEST(ProgressTexts, FractionIsClampedAndAbsentWithoutATotal)
{
    const struct
    {
        std::int64_t completed;
        // A total of zero or less counts as unknown, which also rules out a division by zero.
        std::optional<std::int64_t> total;
        std::optional<double> expected;
    } cases[] = {
        {5, std::nullopt, std::nullopt},
        {0, 0, std::nullopt},
        {3, -4, std::nullopt},
        {0, 1, 0.0},
        {1, 4, 0.25},
        {1000, 1000, 1.0},
        {1200, 1000, 1.0},
        {-5, 1000, 0.0},
    };
    for (const auto &c : cases) {
        // Comparing doubles exactly works because 0, 0.25 and 1 have exact binary forms.
        EXPECT_EQ(progressFraction(c.completed, c.total), c.expected)
            << c.completed << " of " << (c.total ? std::to_string(*c.total) : "none");
    }
}

TEST(ProgressTexts, PercentRoundsHalvesAwayFromZero)
{
    const struct
    {
        // The rounding applies to the fraction times 100: 0.004 gives 0.4 and so "0%", 0.999 gives
        // 99.9 and so "100%" before the work is finished.
        std::optional<double> fraction;
        std::optional<std::string> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {0.0, "0%"},
        {0.004, "0%"},
        {0.005, "1%"},
        {0.125, "13%"}, // half-to-even would give 12
        {0.425, "43%"},
        {0.5, "50%"},
        {0.999, "100%"},
        {1.0, "100%"},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(percentText(c.fraction), c.expected)
            << (c.fraction ? std::to_string(*c.fraction) : "none");
    }
}

TEST(ProgressTexts, RemainingTimeIsMinutesAndSeconds)
{
    const struct
    {
        double seconds;
        std::optional<std::string> expected;
    } cases[] = {
        {0, "0s"},
        {2.4, "2s"},
        {2.5, "3s"},
        {59.4, "59s"},
        {59.5, "1m 0s"}, // a trailing zero unit stays
        {60, "1m 0s"},
        {97, "1m 37s"},
        {3600, "60m 0s"}, // no hours
        {3725, "62m 5s"},
        {-1, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatRemainingTime(c.seconds), c.expected) << c.seconds;
}

TEST(ProgressTexts, TimeLeftNeedsEnoughProgressAndTime)
{
    const SorrelCore::Timestamp start = at(1000);
    const struct
    {
        const char *name;
        std::optional<double> fraction;
        std::optional<SorrelCore::Timestamp> startedAt;
        // The expected texts follow elapsed × (1 − fraction) / fraction. For 0.03 after 3 s that
        // is 3 × 0.97 / 0.03 = 97 s, or "1m 37s"; for 0.1 after 414 s it is 3726 s, or "62m 6s".
        double elapsed;
        std::optional<std::string> expected;
    } cases[] = {
        {"no fraction", std::nullopt, start, 60, std::nullopt},
        {"no start", 0.5, std::nullopt, 60, std::nullopt},
        {"fraction below 0.03", 0.02, start, 600, std::nullopt},
        {"fraction 0.03 after 3 s", 0.03, start, 3, "1m 37s left"},
        {"fraction 1", 1.0, start, 60, std::nullopt},
        {"fraction above 1", 1.2, start, 60, std::nullopt},
        {"1.4 s elapsed", 0.5, start, 1.4, std::nullopt},
        {"1.5 s elapsed", 0.5, start, 1.5, "2s left"},
        {"2.4 s elapsed", 0.5, start, 2.4, "2s left"},
        {"start in the future", 0.5, start, -30, std::nullopt},
        {"more than an hour", 0.1, start, 414, "62m 6s left"},
        {"almost done", 0.999, start, 10, "0s left"},
    };
    for (const auto &c : cases) {
        // Derived from the same start the cases use, so a negative elapsed time puts the start
        // after now.
        const SorrelCore::Timestamp now =
            start + std::chrono::duration_cast<SorrelCore::Timestamp::duration>(Seconds(c.elapsed));
        EXPECT_EQ(timeRemainingText(c.fraction, c.startedAt, now), c.expected) << c.name;
    }
}
