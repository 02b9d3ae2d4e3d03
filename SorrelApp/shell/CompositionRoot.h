#pragma once

#include "SorrelApp/state/AppEnvironment.h"

#include <memory>

namespace SorrelApp {

// The one place that builds the application's engines, stores and defaults. Main thread; call
// after the application object exists and is named (nameApplication), so that the
// preferences land in Sorrel's own file.

// The engines that look at the system's own places: the malware scanner, security auditor,
// permission auditor, application inventory (signing inspected), leftover engine, startup-item
// engine and archive engine, with the safety engine, the report generator, the file organiser
// and the storage-map engine. Everything else is left empty.
AppEnvironment::Dependencies systemEngines();

// `given`, with every member it leaves empty built, in this order: the providers (free space
// of the home volume; Low Power Mode, always off here) and the system clock; the exclusions
// store (one on the standard preferences); the scan engine (the six default categories), the
// duplicate engine (oldest copy kept) and the photo engine (threshold 0.3), all three reading
// the exclusions store's thread-safe snapshot; the update engine (the maker's catalogue over
// HTTPS); then, when a store is missing, the default database, whose failure to open is
// absorbed: each store not given is the SQLite store on that database, or absent without
// one; the quarantine engine is the file-system engine on the quarantine store and audit log
// (its folder created), else the unavailable engine, which refuses every item. The engines
// `given` must hold itself (those of systemEngines()) are left as they are.
AppEnvironment::Dependencies withDefaults(AppEnvironment::Dependencies given);

// The one state object, on withDefaults(systemEngines()), once per process, before any window.
// A database that cannot be opened leaves the stores absent and the quarantine refusing;
// nothing fails here.
std::unique_ptr<AppEnvironment> makeAppEnvironment();

} // namespace SorrelApp
