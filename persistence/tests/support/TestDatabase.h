#pragma once

#include "core/Timestamp.h"
#include "persistence/Database.h"
#include "testing/TempFolder.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace SorrelPersistence::test {

using SorrelTesting::TempFolder;

// A real database file in a temporary folder, opened through Database.
struct TestDatabase
{
    TempFolder folder;
    std::filesystem::path file = folder.path() / "Sorrel.sqlite3";
    std::shared_ptr<Database> database = std::make_shared<Database>(file);

    // A second connection to the same file that lets a test write rows the application
    // never would: CHECK constraints and foreign keys are off on it.
    std::shared_ptr<Database> openRawWriter() const;

    // The first column of the first row as text (absent for NULL or no row).
    std::optional<std::string> scalarText(const std::string &sql) const;
    // The first column of the first row as an integer.
    std::int64_t scalarInteger(const std::string &sql) const;
};

// A time with whole milliseconds, as the database keeps them: `ms` after the Unix epoch.
SorrelCore::Timestamp millisecondsAfterEpoch(std::int64_t ms);

} // namespace SorrelPersistence::test
