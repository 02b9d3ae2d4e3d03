#pragma once

#include <string_view>

namespace SorrelPersistence {

// The script run at every open: it switches on foreign keys for the connection and creates
// every table and index that does not exist yet. An existing table keeps its form; there is
// no version and no migration.
std::string_view schemaScript();

} // namespace SorrelPersistence
