#pragma once

#include <memory>

namespace SorrelApp {

class AppEnvironment;

// Builds every engine of the application and the one state object, once per process, before any
// window: the malware scanner, security auditor, permission auditor, application inventory
// (signing inspected), leftover engine, startup-item engine and archive engine on the system's
// own folders, then the state object with those, the safety engine, the report generator, the
// file organiser and the storage-map engine; the state object builds the rest (scan, quarantine,
// duplicate, photo and update engines, the database and its stores). A database that cannot be
// opened at once is opened by the first operation that can, the quarantine refusing until then;
// nothing fails here. Then removes what an archive ended in the middle left in the archive
// folder (logged in the audit log). Call after the data folder's lock is taken. Call after
// the application object exists and is named (nameApplication), so that the preferences land in
// Sorrel's own file. Sorrel's Archive and Reports folders, when they exist, are made private
// (their wider bits taken back, as the database and the quarantine do for theirs). Main thread.
std::unique_ptr<AppEnvironment> makeAppEnvironment();

} // namespace SorrelApp
