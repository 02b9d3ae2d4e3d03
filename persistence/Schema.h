#pragma once

#include <string_view>

namespace SorrelPersistence {

class Database;

// The script run at every open: it switches on foreign keys for the connection and creates
// every table and index that does not exist yet. An existing table keeps its form, except for
// what upgradeSchema adds.
std::string_view schemaScript();

// Run at every open after the script: adds to a table made by an earlier Sorrel the columns
// it has gained since, empty on the rows already there, so that every stored row stays
// readable. Nothing when they are there. Today: scan_categories.completed. Throws
// DatabaseError.
void upgradeSchema(Database &database);

} // namespace SorrelPersistence
