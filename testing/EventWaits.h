#pragma once

#include <gtest/gtest.h>

#include <QTest>

// Waits that run the event loop and fail a GoogleTest test when their condition does not come
// true in time. QtTest's QTRY_ macros report to QtTest's own runner only: under GoogleTest a
// condition that never came true returned from the test body as a pass. Like every ASSERT_,
// these end the enclosing function (which must return void) when they fail.

namespace SorrelTesting {

// How long a wait gives a condition unless the test says otherwise: generous, so that a loaded
// machine never fails a test that would pass.
inline constexpr int eventWaitMs = 20000;

} // namespace SorrelTesting

// Runs the event loop until `condition` is true; fails the test after `timeoutMs`.
#define SORREL_WAIT_UNTIL(condition, timeoutMs)                                                    \
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, (timeoutMs)))        \
        << "still false after " << (timeoutMs) << " ms: " #condition

// Runs the event loop until `actual == expected`; fails the test, showing both, after `timeoutMs`.
#define SORREL_WAIT_EQ(actual, expected, timeoutMs)                                                \
    do {                                                                                           \
        const bool sorrelCameTrue =                                                                \
            QTest::qWaitFor([&] { return (actual) == (expected); }, (timeoutMs));                  \
        ASSERT_EQ(actual, expected) << "after " << (timeoutMs) << " ms";                           \
        static_cast<void>(sorrelCameTrue);                                                         \
    } while (false)
