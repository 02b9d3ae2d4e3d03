#include "core/DuplicateMatchMethod.h"

#include <nlohmann/json.hpp>

namespace SorrelCore {

std::string_view toText(DuplicateMatchMethod method)
{
    switch (method) {
    case DuplicateMatchMethod::sizeMatch:
        return "sizeMatch";
    case DuplicateMatchMethod::partialHash:
        return "partialHash";
    case DuplicateMatchMethod::fullContentHash:
        return "fullContentHash";
    }
    return {};
}

template <>
std::optional<DuplicateMatchMethod> fromText<DuplicateMatchMethod>(std::string_view text)
{
    return caseWithText(allDuplicateMatchMethods, text);
}

void to_json(nlohmann::json &json, DuplicateMatchMethod method)
{
    json = toText(method);
}

void from_json(const nlohmann::json &json, DuplicateMatchMethod &method)
{
    method = enumFromJson<DuplicateMatchMethod>(json);
}

} // namespace SorrelCore
