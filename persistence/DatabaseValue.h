#pragma once

#include "core/Timestamp.h"
#include "core/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace SorrelPersistence {

// One value bound to a statement parameter: a text, a signed 64-bit integer or NULL.
// The named constructors below write each kind of field in the database's one encoding.
class DatabaseValue final
{
public:
    // A text is held either as its own copy or, for the borrowed forms, as a pointer to the
    // caller's string.
    using Storage = std::variant<std::monostate, std::string, std::int64_t, const std::string *>;

    static DatabaseValue text(std::string value) { return DatabaseValue(std::move(value)); }
    static DatabaseValue integer(std::int64_t value) { return DatabaseValue(value); }
    static DatabaseValue null() { return DatabaseValue(std::monostate{}); }

    // Upper-case canonical UUID text.
    static DatabaseValue uuid(const SorrelCore::Uuid &value) { return text(value.toText()); }
    // "YYYY-MM-DDThh:mm:ss.sssZ" in UTC.
    static DatabaseValue time(SorrelCore::Timestamp value);
    // 1 or 0.
    static DatabaseValue flag(bool value) { return integer(value ? 1 : 0); }
    // The path's own bytes.
    static DatabaseValue path(const std::filesystem::path &value) { return text(value.native()); }

    // NULL when absent, else as above.
    static DatabaseValue optionalText(const std::optional<std::string> &value);
    static DatabaseValue optionalUuid(const std::optional<SorrelCore::Uuid> &value);
    static DatabaseValue optionalTime(const std::optional<SorrelCore::Timestamp> &value);

    // A text that is not copied, for statements run many times over large inputs: the string
    // must outlive every run of the statement it is bound to.
    static DatabaseValue borrowedText(const std::string &value) { return DatabaseValue(&value); }
    static DatabaseValue borrowedPath(const std::filesystem::path &value)
    {
        return DatabaseValue(&value.native());
    }
    static DatabaseValue borrowedOptionalText(const std::optional<std::string> &value)
    {
        return value ? borrowedText(*value) : null();
    }

    const Storage &storage() const { return m_storage; }
    bool isNull() const { return std::holds_alternative<std::monostate>(m_storage); }

    friend bool operator==(const DatabaseValue &, const DatabaseValue &) = default;

private:
    explicit DatabaseValue(Storage storage) : m_storage(std::move(storage)) {}

    Storage m_storage;
};

} // namespace SorrelPersistence
