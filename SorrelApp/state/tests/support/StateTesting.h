#pragma once

// Helpers for the tests of AppEnvironment and of the screens built on it: the fake engines of
// FakeEngines.h; a Gate that holds a fake engine inside its call; and a fixture that builds the
// state object over the fakes in a temporary home, with stores on a database file of its own.

#include "SorrelApp/cleanup/ExclusionsStore.h"
#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "SorrelApp/state/tests/support/FakeEngines.h"
#include "persistence/Database.h"
#include "persistence/SQLiteAuditLogStore.h"
#include "persistence/SQLiteQuarantineStore.h"
#include "persistence/SQLiteReportStore.h"
#include "persistence/SQLiteScanHistoryStore.h"
#include "persistence/SQLiteScheduledTaskStore.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

// An exclusions store on a preferences file of its own in `folder`.
inline std::shared_ptr<ExclusionsStore> exclusionsStoreIn(const std::filesystem::path &folder)
{
    return std::make_shared<ExclusionsStore>(std::make_unique<QSettings>(
        QString::fromStdString((folder / "preferences.ini").string()), QSettings::IniFormat));
}

// Counts the changes of one long operation by the parts they touched.
class ChangeCounter final
{
public:
    explicit ChangeCounter(LongOperationSignals &operation)
    {
        QObject::connect(&operation, &LongOperationSignals::changed, &m_context,
                         [this](LongOperationSignals::Parts parts) {
                             for (const auto part : {LongOperationSignals::Part::result,
                                                     LongOperationSignals::Part::busy,
                                                     LongOperationSignals::Part::progress,
                                                     LongOperationSignals::Part::startedAt}) {
                                 if (parts.testFlag(part))
                                     ++m_counts[part];
                             }
                         });
    }
    // The changes that touched `part` so far.
    int count(LongOperationSignals::Part part) const
    {
        const auto found = m_counts.find(part);
        return found == m_counts.end() ? 0 : found->second;
    }

private:
    QObject m_context;
    std::map<LongOperationSignals::Part, int> m_counts;
};

// Waits, pumping the GUI thread's events, until `condition` holds (20 s at most).
template <typename Condition>
bool waitUntil(Condition condition)
{
    return QTest::qWaitFor(condition, 20000);
}

// A test with a temporary home, the fakes, the preferences of the exclusions store in a file
// of its own, and the five stores on a database of its own in the home's data folder
// (".local/share/state.sqlite3", made with the first dependencies()).
class StateTest : public testing::Test
{
protected:
    // The dependencies of makeEnvironment(): the fakes, an exclusions store on a temporary
    // preferences file, the temporary stores, free space unknown, Low Power Mode off, and the
    // system clock.
    AppEnvironment::Dependencies dependencies() const
    {
        AppEnvironment::Dependencies result = fakes.dependencies();
        result.exclusionsStore = exclusionsStoreIn(home.path());
        if (!database) {
            const std::filesystem::path folder = home.home() / ".local" / "share";
            std::filesystem::create_directories(folder);
            database = std::make_shared<SorrelPersistence::Database>(folder / "state.sqlite3");
        }
        putStoresOn(result, database);
        result.availableDiskSpaceProvider = [] { return std::optional<std::int64_t>(); };
        result.lowPowerModeProvider = [] { return false; };
        result.clock = SorrelCore::now;
        return result;
    }
    // The same with the file-system quarantine engine on the temporary stores, its folder in
    // the home.
    AppEnvironment::Dependencies withFileSystemQuarantine() const
    {
        AppEnvironment::Dependencies result = dependencies();
        result.quarantineEngine = std::make_shared<FileSystemQuarantineEngine>(
            result.quarantineStore, result.auditLogStore);
        return result;
    }
    // The same with the stores on a database that cannot be opened (a file stands where its
    // folder should be), so that every store operation fails.
    AppEnvironment::Dependencies withUnopenableDatabase() const
    {
        AppEnvironment::Dependencies result = dependencies();
        SorrelTesting::writeFile(home / "blocked", "not a folder");
        putStoresOn(result, SorrelPersistence::Database::openNowOrLater(home / "blocked" /
                                                                        "state.sqlite3"));
        return result;
    }

    // The five SQLite stores on `database`, in `deps`.
    static void putStoresOn(AppEnvironment::Dependencies &deps,
                            const std::shared_ptr<SorrelPersistence::Database> &database)
    {
        deps.scanHistoryStore =
            std::make_shared<SorrelPersistence::SQLiteScanHistoryStore>(database);
        deps.quarantineStore = std::make_shared<SorrelPersistence::SQLiteQuarantineStore>(database);
        deps.auditLogStore = std::make_shared<SorrelPersistence::SQLiteAuditLogStore>(database);
        deps.scheduledTaskStore =
            std::make_shared<SorrelPersistence::SQLiteScheduledTaskStore>(database);
        deps.reportStore = std::make_shared<SorrelPersistence::SQLiteReportStore>(database);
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
    mutable std::shared_ptr<SorrelPersistence::Database> database;
};

} // namespace SorrelApp::StateTesting
