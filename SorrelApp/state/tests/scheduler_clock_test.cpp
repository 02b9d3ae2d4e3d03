/*
 * Checks a restartable one-shot timer and a notifier of new mounts against the real event loop and
 * real bind mounts, not fakes. Signals are collected with QSignalSpy, whose wait runs the event
 * loop until a signal or a ten second limit. A last processEvents call then lets a surplus signal
 * arrive before the count is compared. The mount test has to enter its own mount namespace first
 * and is skipped where that fails.
 */
#include "SorrelApp/state/SuspendAwareTimer.h"
#include "SorrelApp/state/VolumeMountNotifier.h"

#include "testing/Mounts.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <optional>

using namespace SorrelApp;
using namespace std::chrono_literals;

TEST(SuspendAwareTimer, FiresOnceForEachStartThatIsNotReplacedOrStopped)
{
    struct Case
    {
        const char *name;
        std::optional<std::chrono::nanoseconds> first;
        std::optional<std::chrono::nanoseconds> second; // replaces the first start
        bool stop;
        bool fires;
    };
    const Case cases[] = {
        {"never started", std::nullopt, std::nullopt, false, false},
        {"zero delay", 0ns, std::nullopt, false, true},
        {"negative delay", -1s, std::nullopt, false, true},
        {"restarted sooner", 1h, 1ms, false, true},
        {"restarted later", 0ns, 1h, false, false},
        {"stopped", 0ns, std::nullopt, true, false},
    };
    for (const Case &c : cases) {
        SuspendAwareTimer timer;
        QSignalSpy fired(&timer, &SuspendAwareTimer::timeout);
        if (c.first)
            timer.start(*c.first);
        if (c.second)
            timer.start(*c.second);
        if (c.stop)
            timer.stop();
        // The event loop has not run since start, so even a zero or negative delay must still show
        // as active here.
        EXPECT_EQ(timer.isActive(), c.first.has_value() && !c.stop) << c.name;
        if (c.fires) {
            EXPECT_TRUE(fired.wait(10'000)) << c.name;
        }
        // In the cases that must not fire, "stopped" for example, a timeout left pending by the
        // 0ns start would be delivered here and spoil the count.
        QCoreApplication::processEvents();
        EXPECT_EQ(fired.count(), c.fires ? 1 : 0) << c.name;
        EXPECT_EQ(timer.isActive(), c.first.has_value() && !c.stop && !c.fires) << c.name;
    }
}

TEST(SuspendAwareTimer, CanBeStartedAgainFromItsOwnTimeout)
{
    SuspendAwareTimer timer;
    int cycles = 0;
    // Connected before the spy, so on the third timeout cycles is already 3 and the timer is left
    // stopped when the spy counts it.
    QObject::connect(&timer, &SuspendAwareTimer::timeout, &timer, [&] {
        if (++cycles < 3)
            timer.start(0ns);
    });
    QSignalSpy fired(&timer, &SuspendAwareTimer::timeout);
    timer.start(0ns);
    while (fired.count() < 3 && fired.wait(10'000)) {
    }
    EXPECT_EQ(cycles, 3);
    EXPECT_FALSE(timer.isActive());
}

TEST(VolumeMountNotifier, TellsEachVolumeMountedUnderItsRoots)
{
    std::string why;
    if (!SorrelTesting::enterPrivateMountNamespace(why))
        GTEST_SKIP() << "this test needs to mount (root in a mount namespace of its own); " << why;

    SorrelTesting::TempFolder folder("sorrel-mount-test");
    // Resolves symbolic links in the temporary path, because the reported mount path is compared
    // as text further down.
    const auto base = std::filesystem::canonical(folder.path());
    for (const char *dir : {"volumes/Drive One", "elsewhere", "source"})
        std::filesystem::create_directories(base / dir);

    VolumeMountNotifier notifier({base / "volumes"});
    ASSERT_TRUE(notifier.isWatching());
    QSignalSpy mounted(&notifier, &VolumeMountNotifier::volumeMounted);

    // Mounted first, so by the time the drive's signal arrives a wrong report of this mount would
    // have had its chance.
    SorrelTesting::BindMount outside(base / "source", base / "elsewhere");
    ASSERT_TRUE(outside.mounted()) << outside.error();
    SorrelTesting::BindMount drive(base / "source", base / "volumes" / "Drive One");
    ASSERT_TRUE(drive.mounted()) << drive.error();

    ASSERT_TRUE(mounted.wait(10'000));
    QCoreApplication::processEvents();
    ASSERT_EQ(mounted.count(), 1) << "the mount outside the roots is not told";
    EXPECT_EQ(mounted.at(0).at(0).toString(),
              QString::fromStdString((base / "volumes" / "Drive One").string()));
}
