#pragma once

#include "core/Timestamp.h"
#include "core/Uuid.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace SorrelCore {

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD, so that text read from
// the file system (Linux paths are bytes) can always be written as JSON, HTML or PDF.
std::string sanitizedUtf8(std::string_view text);

// Serialises JSON; invalid UTF-8 anywhere in it is replaced instead of throwing.
std::string dumpJson(const nlohmann::json &value, int indent = -1);

// Writes an optional under `key` only when it holds a value.
template <typename T>
void putOptional(nlohmann::json &object, const char *key, const std::optional<T> &value)
{
    if (value)
        object[key] = *value;
}

// Reads an optional: absent or null keys give nullopt.
template <typename T>
std::optional<T> getOptional(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return it->template get<T>();
}

} // namespace SorrelCore

// Uuids are written as their canonical text, times as ISO-8601 text in UTC: with milliseconds
// ("2026-12-17T04:00:00.123Z") when the time holds no finer part, else with nanoseconds, so
// that a record read back compares equal to the record written.
template <>
struct nlohmann::adl_serializer<SorrelCore::Uuid>
{
    static void to_json(json &j, const SorrelCore::Uuid &uuid) { j = uuid.toText(); }
    static void from_json(const json &j, SorrelCore::Uuid &uuid);
};

template <>
struct nlohmann::adl_serializer<SorrelCore::Timestamp>
{
    static void to_json(json &j, const SorrelCore::Timestamp &time);
    static void from_json(const json &j, SorrelCore::Timestamp &time);
};
