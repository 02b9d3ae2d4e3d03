#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

namespace SorrelPlatform {

// Property lists (XML and binary), read through libplist into JSON values:
// dictionary -> object, array -> array, string -> string, boolean -> boolean,
// integer -> integer, real -> floating-point, date -> ISO-8601 text in UTC with milliseconds,
// data -> base64 text, uid -> integer.

// Parses property-list bytes of either form; nullopt when they are not a property list.
std::optional<nlohmann::json> parsePropertyList(std::string_view bytes);

// Reads a property-list file: only a regular file of at most maxBytes (see readSmallFile).
std::optional<nlohmann::json> readPropertyList(const std::filesystem::path &path,
                                               std::size_t maxBytes = 4 * 1024 * 1024);

// Writes a JSON value as a property list (objects, arrays, strings, booleans, numbers);
// used to build fixtures. False on failure.
bool writePropertyList(const nlohmann::json &value, const std::filesystem::path &path, bool binary);

} // namespace SorrelPlatform
