#include "persistence/Schema.h"

#include "persistence/Database.h"

namespace SorrelPersistence {

namespace {

// Tables in use: scan_runs, scan_categories and scan_items (scan history), quarantine_items and
// restore_actions (quarantine), audit_log, reports and scheduled_tasks. The others are created
// for later use and stay empty.
constexpr std::string_view script = R"sql(
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS scan_runs (
    id TEXT PRIMARY KEY,
    started_at TEXT NOT NULL,
    finished_at TEXT,
    status TEXT NOT NULL CHECK (status IN ('running', 'completed', 'cancelled', 'failed')),
    is_smart_scan INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS scan_categories (
    scan_run_id TEXT NOT NULL REFERENCES scan_runs(id) ON DELETE CASCADE,
    category_id TEXT NOT NULL,
    completed INTEGER CHECK (completed IN (0, 1)),
    PRIMARY KEY (scan_run_id, category_id)
);
CREATE TABLE IF NOT EXISTS scan_items (
    id TEXT PRIMARY KEY,
    scan_run_id TEXT NOT NULL REFERENCES scan_runs(id) ON DELETE CASCADE,
    path TEXT NOT NULL,
    display_name TEXT NOT NULL,
    size_bytes INTEGER NOT NULL,
    category_id TEXT NOT NULL,
    risk_level TEXT NOT NULL CHECK (risk_level IN ('safe', 'review', 'advanced', 'protected', 'neverAutoDelete')),
    reason TEXT NOT NULL,
    discovered_at TEXT NOT NULL,
    related_bundle_id TEXT,
    last_modified_at TEXT,
    last_opened_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_scan_items_scan_run ON scan_items(scan_run_id);
CREATE INDEX IF NOT EXISTS idx_scan_items_category ON scan_items(category_id);
CREATE TABLE IF NOT EXISTS file_hashes (
    scan_item_id TEXT NOT NULL REFERENCES scan_items(id) ON DELETE CASCADE,
    algorithm TEXT NOT NULL CHECK (algorithm IN ('partial', 'fullContent')),
    hash_value TEXT NOT NULL,
    computed_at TEXT NOT NULL,
    PRIMARY KEY (scan_item_id, algorithm)
);
CREATE TABLE IF NOT EXISTS duplicate_groups (
    id TEXT PRIMARY KEY,
    match_method TEXT NOT NULL CHECK (match_method IN ('sizeMatch', 'partialHash', 'fullContentHash')),
    recommended_keep_item_id TEXT NOT NULL REFERENCES scan_items(id)
);
CREATE TABLE IF NOT EXISTS duplicate_group_items (
    duplicate_group_id TEXT NOT NULL REFERENCES duplicate_groups(id) ON DELETE CASCADE,
    scan_item_id TEXT NOT NULL REFERENCES scan_items(id) ON DELETE CASCADE,
    PRIMARY KEY (duplicate_group_id, scan_item_id)
);
CREATE TABLE IF NOT EXISTS photo_similarity_groups (
    id TEXT PRIMARY KEY,
    match_type TEXT NOT NULL CHECK (match_type IN ('exactDuplicate', 'similar', 'burst', 'screenshot', 'blurry', 'lowQuality')),
    recommended_keep_item_id TEXT NOT NULL REFERENCES scan_items(id)
);
CREATE TABLE IF NOT EXISTS photo_similarity_group_items (
    photo_group_id TEXT NOT NULL REFERENCES photo_similarity_groups(id) ON DELETE CASCADE,
    scan_item_id TEXT NOT NULL REFERENCES scan_items(id) ON DELETE CASCADE,
    PRIMARY KEY (photo_group_id, scan_item_id)
);
CREATE TABLE IF NOT EXISTS app_inventory (
    bundle_id TEXT PRIMARY KEY,
    display_name TEXT NOT NULL,
    version TEXT,
    app_path TEXT NOT NULL,
    size_bytes INTEGER,
    developer_name TEXT,
    is_notarized INTEGER,
    is_signed INTEGER,
    last_opened_at TEXT,
    installed_at TEXT,
    last_seen_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS app_leftovers (
    id TEXT PRIMARY KEY,
    scan_item_id TEXT NOT NULL REFERENCES scan_items(id) ON DELETE CASCADE,
    bundle_id TEXT NOT NULL,
    confidence_score REAL NOT NULL CHECK (confidence_score BETWEEN 0 AND 1)
);
CREATE TABLE IF NOT EXISTS startup_items (
    id TEXT PRIMARY KEY,
    kind TEXT NOT NULL CHECK (kind IN ('loginItem', 'launchAgent', 'launchDaemon', 'backgroundService', 'helperTool')),
    label TEXT NOT NULL,
    path TEXT NOT NULL,
    vendor_name TEXT,
    is_enabled INTEGER NOT NULL DEFAULT 1,
    risk_score REAL NOT NULL DEFAULT 0 CHECK (risk_score BETWEEN 0 AND 1),
    discovered_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS security_findings (
    id TEXT PRIMARY KEY,
    area TEXT NOT NULL,
    title TEXT NOT NULL,
    severity TEXT NOT NULL CHECK (severity IN ('info', 'low', 'medium', 'high', 'critical')),
    explanation TEXT NOT NULL,
    evidence TEXT NOT NULL,
    recommended_fix TEXT NOT NULL,
    can_auto_fix INTEGER NOT NULL DEFAULT 0,
    discovered_at TEXT NOT NULL,
    resolved_at TEXT,
    snoozed_until TEXT
);
CREATE TABLE IF NOT EXISTS malware_findings (
    id TEXT PRIMARY KEY,
    classification TEXT NOT NULL CHECK (classification IN ('knownMalware', 'suspicious')),
    title TEXT NOT NULL,
    location TEXT NOT NULL,
    evidence TEXT NOT NULL,
    recommended_action TEXT NOT NULL,
    discovered_at TEXT NOT NULL,
    resolved_at TEXT
);
CREATE TABLE IF NOT EXISTS vulnerability_findings (
    id TEXT PRIMARY KEY,
    bundle_id TEXT NOT NULL REFERENCES app_inventory(bundle_id),
    current_version TEXT NOT NULL,
    latest_version TEXT,
    is_security_relevant INTEGER NOT NULL DEFAULT 0,
    source TEXT NOT NULL CHECK (source IN ('selfUpdateFeed', 'homebrewCask', 'macAppStore', 'developerSite', 'knownCatalogue')),
    discovered_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS cleanup_actions (
    id TEXT PRIMARY KEY,
    scan_item_id TEXT NOT NULL REFERENCES scan_items(id),
    method TEXT NOT NULL CHECK (method IN ('quarantine', 'trash', 'permanentDelete', 'revealInFinder', 'disable', 'archive')),
    performed_at TEXT NOT NULL,
    size_bytes INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS quarantine_items (
    id TEXT PRIMARY KEY,
    original_path TEXT NOT NULL,
    quarantined_path TEXT NOT NULL,
    category_id TEXT NOT NULL,
    size_bytes INTEGER NOT NULL,
    checksum TEXT NOT NULL,
    quarantined_at TEXT NOT NULL,
    retention_expires_at TEXT NOT NULL,
    restored_at TEXT,
    permanently_deleted_at TEXT
);
CREATE TABLE IF NOT EXISTS restore_actions (
    id TEXT PRIMARY KEY,
    quarantine_item_id TEXT NOT NULL REFERENCES quarantine_items(id),
    restored_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS scheduled_tasks (
    id TEXT PRIMARY KEY,
    kind TEXT NOT NULL CHECK (kind IN ('scan', 'cleanup', 'report')),
    category_id TEXT,
    frequency TEXT NOT NULL CHECK (frequency IN ('daily', 'weekly', 'monthly', 'onLowDiskSpace', 'onLogin', 'onExternalDriveAttach', 'beforeShutdown', 'manual')),
    is_enabled INTEGER NOT NULL DEFAULT 1,
    last_run_at TEXT,
    next_run_at TEXT
);
CREATE TABLE IF NOT EXISTS reports (
    id TEXT PRIMARY KEY,
    kind TEXT NOT NULL CHECK (kind IN ('storage', 'cleanup', 'duplicate', 'photoCleanup', 'security', 'malwareScan', 'vulnerability', 'appUpdate', 'scheduledMaintenance', 'permissionAudit')),
    format TEXT NOT NULL CHECK (format IN ('pdf', 'html', 'markdown', 'csv', 'json')),
    generated_at TEXT NOT NULL,
    file_path TEXT,
    scan_run_id TEXT REFERENCES scan_runs(id)
);
CREATE TABLE IF NOT EXISTS exclusions (
    id TEXT PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    reason TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS update_history (
    id TEXT PRIMARY KEY,
    from_version TEXT NOT NULL,
    to_version TEXT NOT NULL,
    channel TEXT NOT NULL CHECK (channel IN ('stable', 'beta')),
    installed_at TEXT NOT NULL,
    succeeded INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS audit_log (
    id TEXT PRIMARY KEY,
    occurred_at TEXT NOT NULL,
    event_type TEXT NOT NULL,
    subject_id TEXT,
    detail TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_audit_log_occurred_at ON audit_log(occurred_at);
)sql";

bool hasColumn(Database &database, const std::string &table, const std::string &column)
{
    return !database
                .query("SELECT 1 FROM pragma_table_info(?) WHERE name = ?",
                       {DatabaseValue::text(table), DatabaseValue::text(column)},
                       [](const DatabaseRow &) { return true; })
                .empty();
}

} // namespace

std::string_view schemaScript()
{
    return script;
}

void upgradeSchema(Database &database)
{
    // scan_categories.completed: made by the script since runs record which categories they
    // finished; a database from before gets it empty (NULL), which reads as "not recorded".
    if (hasColumn(database, "scan_categories", "completed"))
        return;
    // Another process opening the same file at this moment waits here, then finds the column.
    database.exec("BEGIN IMMEDIATE");
    try {
        if (!hasColumn(database, "scan_categories", "completed"))
            database.exec("ALTER TABLE scan_categories ADD COLUMN completed INTEGER "
                          "CHECK (completed IN (0, 1))");
        database.exec("COMMIT");
    } catch (...) {
        try {
            database.exec("ROLLBACK");
        } catch (const DatabaseError &) {
            // The upgrade's own error is the one to report.
        }
        throw;
    }
}

} // namespace SorrelPersistence
