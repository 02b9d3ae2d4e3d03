#include "persistence/tests/support/TestDatabase.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace SorrelPersistence::test {

std::shared_ptr<Database> TestDatabase::openRawWriter() const
{
    auto writer = std::make_shared<Database>(file);
    writer->exec("PRAGMA foreign_keys = OFF; PRAGMA ignore_check_constraints = ON;");
    return writer;
}

std::optional<std::string> TestDatabase::scalarText(const std::string &sql) const
{
    auto rows =
        database->query(sql, {}, [](const DatabaseRow &row) { return row.optionalText(0); });
    return rows.empty() ? std::nullopt : rows.front();
}

std::int64_t TestDatabase::scalarInteger(const std::string &sql) const
{
    auto rows = database->query(sql, {}, [](const DatabaseRow &row) { return row.integer(0); });
    return rows.empty() ? 0 : rows.front();
}

SorrelCore::Timestamp millisecondsAfterEpoch(std::int64_t ms)
{
    return SorrelCore::Timestamp(std::chrono::milliseconds(ms));
}

} // namespace SorrelPersistence::test
