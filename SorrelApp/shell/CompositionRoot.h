#pragma once

#include "SorrelApp/state/AppEnvironment.h"
#include "organisation/DefaultArchiveEngine.h"
#include "persistence/Database.h"

#include <chrono>
#include <memory>

#include <QLocale>

namespace SorrelApp {

// The one place that builds the application's engines, stores and defaults. Main thread; call
// after the data folder's lock is taken and after the application object exists and is named
// (nameApplication), so that the preferences land in Sorrel's own file.

// The engines that look at the system's own places: the malware scanner, security auditor,
// permission auditor, application inventory (signing inspected), leftover engine, startup-item
// engine and archive engine (`archiveEngine`, or a new one), with the safety engine, the report
// generator (its dates in the numeric style of `locale`, the user's own as on the screens), the
// file organiser and the storage-map engine. Everything else is left empty.
AppEnvironment::Dependencies systemEngines(
    std::shared_ptr<const SorrelOrganisation::DefaultArchiveEngine> archiveEngine = nullptr,
    const QLocale &locale = QLocale::system());

// `given`, with every member it leaves empty built, in this order: the providers (free space
// of the home volume; Low Power Mode, always off here) and the system clock; the exclusions
// store (one on the standard preferences); the scan engine (the six default categories, the
// dates of their reasons in the abbreviated style of `locale`, the user's own), the
// duplicate engine (oldest copy kept) and the photo engine (threshold 0.3), all three reading
// the exclusions store's thread-safe snapshot; the update engine (the maker's catalogue over
// HTTPS); then the default database, not opened here but by its first statement, on the thread
// that runs it, or by the first after it can be (its statements wait up to
// `databaseBusyTimeout` for another connection's lock): each store not given is the SQLite
// store on that database (whose operations fail while it cannot be opened); the quarantine
// engine is the file-system engine on the quarantine store and audit log (its folder created),
// built at its first call (DeferredQuarantineEngine::prepare or an operation) once the database
// is open and the folder made, the unavailable engine answering until then. Opens, creates and
// waits for nothing. The engines `given` must hold itself (those of systemEngines()) are left as
// they are.
AppEnvironment::Dependencies withDefaults(AppEnvironment::Dependencies given,
                                          const QLocale &locale = QLocale::system(),
                                          std::chrono::milliseconds databaseBusyTimeout =
                                              SorrelPersistence::Database::defaultBusyTimeout);

// The one state object, on withDefaults(systemEngines()), once per process, before any window;
// nothing fails here, and nothing here waits for the database. First Sorrel's Archive and
// Reports folders, when they exist, are made private (their wider bits taken back, as the
// database and the quarantine do for theirs); then what an archive ended in the middle left in
// the archive folder is removed. Queued last on the state object's database thread, ahead of
// every read queued there later (the screens' first loads): the database's open, the quarantine
// engine's build (its folder made, what an earlier run left settled) and the audit log's record
// of those removals. A quarantine step that comes first builds the engine itself.
std::unique_ptr<AppEnvironment>
makeAppEnvironment(std::chrono::milliseconds databaseBusyTimeout =
                       SorrelPersistence::Database::defaultBusyTimeout);

} // namespace SorrelApp
