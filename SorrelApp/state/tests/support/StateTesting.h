#pragma once

// Helpers for the tests of AppEnvironment and of the screens built on it: the fake engines of
// FakeEngines.h; a Gate that holds a fake engine inside its call; and a fixture that builds the
// state object over the fakes in a temporary home, so the default database and quarantine
// folder land there.

#include "SorrelApp/cleanup/ExclusionsStore.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "SorrelApp/state/tests/support/FakeEngines.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

#include <QSettings>
#include <QTest>

namespace SorrelApp::StateTesting {

// Holds a fake engine inside its call until the test opens it (or the call's stop token is
// stopped), and tells the test when the call has arrived.
class Gate final
{
public:
    // Engine side: marks the arrival, then waits until opened or until `stop` is stopped.
    // Returns true when opened.
    bool pass(std::stop_token stop = {})
    {
        std::unique_lock lock(m_mutex);
        ++m_arrivals;
        m_changed.notify_all();
        return m_changed.wait(lock, stop, [this] { return m_open; });
    }
    // Test side: waits (pumping the GUI thread's events) until `count` calls have arrived.
    bool waitForArrivals(int count = 1)
    {
        return QTest::qWaitFor([&] { return arrivals() >= count; }, 20000);
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    int arrivals() const
    {
        std::lock_guard lock(m_mutex);
        return m_arrivals;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    int m_arrivals = 0;
    bool m_open = false;
};

// Waits, pumping the GUI thread's events, until `condition` holds (20 s at most).
template <typename Condition>
bool waitUntil(Condition condition)
{
    return QTest::qWaitFor(condition, 20000);
}

// A test with a temporary home (the default database and quarantine folder land in it), the
// fakes, and the preferences of the exclusions store in a file of its own.
class StateTest : public testing::Test
{
protected:
    // The dependencies of makeEnvironment(): the fakes, and an exclusions store on a
    // temporary preferences file.
    AppEnvironment::Dependencies dependencies() const
    {
        AppEnvironment::Dependencies result = fakes.dependencies();
        result.exclusionsStore = std::make_shared<ExclusionsStore>(std::make_unique<QSettings>(
            QString::fromStdString((home / "preferences.ini").string()), QSettings::IniFormat));
        return result;
    }

    std::unique_ptr<AppEnvironment> makeEnvironment() const
    {
        return std::make_unique<AppEnvironment>(dependencies());
    }
    std::unique_ptr<AppEnvironment> makeEnvironment(AppEnvironment::Dependencies deps) const
    {
        return std::make_unique<AppEnvironment>(std::move(deps));
    }

    // Runs an operation that takes a `done` callback and waits until it is called.
    template <typename Operation>
    static bool runToEnd(Operation operation)
    {
        bool finished = false;
        operation([&finished](auto &&...) { finished = true; });
        return waitUntil([&] { return finished; });
    }

    SorrelTesting::TempHome home;
    FakeEngines fakes;
};

} // namespace SorrelApp::StateTesting
