#include "persistence/DatabaseRow.h"

#include <sqlite3.h>

namespace SorrelPersistence {

bool DatabaseRow::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::optional<std::string_view> DatabaseRow::view(int column) const
{
    // sqlite3_column_text answers NULL for a NULL column (and on allocation failure); the
    // pointer must be tested before anything is built from it.
    const auto *bytes = sqlite3_column_text(m_statement, column);
    if (!bytes)
        return std::nullopt;
    const int length = sqlite3_column_bytes(m_statement, column);
    return std::string_view(reinterpret_cast<const char *>(bytes),
                            static_cast<std::size_t>(length));
}

std::string DatabaseRow::text(int column) const
{
    return std::string(view(column).value_or(std::string_view{}));
}

std::optional<std::string> DatabaseRow::optionalText(int column) const
{
    const auto raw = view(column);
    if (!raw)
        return std::nullopt;
    return std::string(*raw);
}

std::int64_t DatabaseRow::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

bool DatabaseRow::flag(int column) const
{
    return integer(column) != 0;
}

SorrelCore::Uuid DatabaseRow::uuid(int column) const
{
    if (auto parsed = optionalUuid(column))
        return *parsed;
    return SorrelCore::Uuid::generate();
}

std::optional<SorrelCore::Uuid> DatabaseRow::optionalUuid(int column) const
{
    const auto raw = view(column);
    if (!raw)
        return std::nullopt;
    return SorrelCore::Uuid::fromText(*raw);
}

SorrelCore::Timestamp DatabaseRow::time(int column) const
{
    if (auto parsed = optionalTime(column))
        return *parsed;
    return SorrelCore::now();
}

std::optional<SorrelCore::Timestamp> DatabaseRow::optionalTime(int column) const
{
    const auto raw = view(column);
    if (!raw)
        return std::nullopt;
    return SorrelCore::parseIso8601(*raw);
}

std::filesystem::path DatabaseRow::path(int column) const
{
    const auto raw = view(column);
    if (!raw)
        return "/";
    return std::filesystem::path(std::string(*raw));
}

} // namespace SorrelPersistence
