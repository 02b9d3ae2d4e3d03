#pragma once

#include "core/EnumText.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace SorrelCore {

// How the members of a duplicate group were found equal.
enum class DuplicateMatchMethod { sizeMatch, partialHash, fullContentHash };

inline constexpr std::array<DuplicateMatchMethod, 3> allDuplicateMatchMethods{
    DuplicateMatchMethod::sizeMatch, DuplicateMatchMethod::partialHash,
    DuplicateMatchMethod::fullContentHash};

// "sizeMatch", "partialHash", "fullContentHash".
std::string_view toText(DuplicateMatchMethod method);

template <>
std::optional<DuplicateMatchMethod> fromText<DuplicateMatchMethod>(std::string_view text);

void to_json(nlohmann::json &json, DuplicateMatchMethod method);
void from_json(const nlohmann::json &json, DuplicateMatchMethod &method);

} // namespace SorrelCore
