#pragma once

#include "core/EnumText.h"
#include "core/Timestamp.h"
#include "core/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace SorrelPersistence {

// The current result row of a running query, read by 0-based column index. Every reader
// turns a NULL or malformed column into its fallback and never throws, so a bad stored row
// still becomes a value.
class DatabaseRow final
{
public:
    explicit DatabaseRow(sqlite3_stmt *statement) : m_statement(statement) {}

    bool isNull(int column) const;

    // NULL reads as empty text.
    std::string text(int column) const;
    // NULL reads as absent.
    std::optional<std::string> optionalText(int column) const;
    // NULL reads as 0.
    std::int64_t integer(int column) const;
    // Any non-zero value is true.
    bool flag(int column) const;
    // NULL or unparsable text reads as a new random UUID, a different one at each read.
    SorrelCore::Uuid uuid(int column) const;
    // NULL or unparsable text reads as absent.
    std::optional<SorrelCore::Uuid> optionalUuid(int column) const;
    // NULL or unreadable text (no fractional seconds, for one) reads as the current time.
    SorrelCore::Timestamp time(int column) const;
    // NULL or unreadable text reads as absent.
    std::optional<SorrelCore::Timestamp> optionalTime(int column) const;
    // The stored path text; NULL reads as the root folder "/".
    std::filesystem::path path(int column) const;

    // The case whose text value is the stored text; NULL or any other text reads as
    // `fallback`.
    template <typename Enum>
    Enum enumeration(int column, Enum fallback) const
    {
        const auto raw = view(column);
        if (!raw)
            return fallback;
        return SorrelCore::fromText<Enum>(*raw).value_or(fallback);
    }

private:
    // The column's bytes, valid until the next step; absent for NULL.
    std::optional<std::string_view> view(int column) const;

    sqlite3_stmt *m_statement;
};

} // namespace SorrelPersistence
