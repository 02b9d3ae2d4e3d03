#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace SorrelCore {

// The case of an enumeration whose text value is exactly `text`; nullopt for any other text.
// Each enumeration of the model specialises it beside its `toText`:
//     const auto level = fromText<CleanupRiskLevel>("review");
template <typename Enum>
std::optional<Enum> fromText(std::string_view text);

// Finds the case among `cases` whose toText equals `text`. The shared body of the
// specialisations of fromText.
template <typename Enum, std::size_t N>
std::optional<Enum> caseWithText(const std::array<Enum, N> &cases, std::string_view text)
{
    for (const Enum value : cases) {
        if (toText(value) == text)
            return value;
    }
    return std::nullopt;
}

// Decodes an enumeration from its JSON text value. Throws std::invalid_argument when the text
// names no case, and nlohmann::json::type_error when the value is not a text. Json is deduced
// (nlohmann::json), so that only the files that decode need the whole JSON library.
template <typename Enum, typename Json>
Enum enumFromJson(const Json &json)
{
    const auto &text = json.template get_ref<const std::string &>();
    const auto value = fromText<Enum>(text);
    if (!value)
        throw std::invalid_argument("unknown case: " + text);
    return *value;
}

} // namespace SorrelCore
