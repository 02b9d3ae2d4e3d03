#include "core/DeletionMethod.h"

#include <nlohmann/json.hpp>

namespace SorrelCore {

std::string_view toText(DeletionMethod method)
{
    switch (method) {
    case DeletionMethod::quarantine:
        return "quarantine";
    case DeletionMethod::trash:
        return "trash";
    case DeletionMethod::permanentDelete:
        return "permanentDelete";
    case DeletionMethod::revealInFinder:
        return "revealInFinder";
    case DeletionMethod::disable:
        return "disable";
    case DeletionMethod::archive:
        return "archive";
    }
    return {};
}

template <>
std::optional<DeletionMethod> fromText<DeletionMethod>(std::string_view text)
{
    return caseWithText(allDeletionMethods, text);
}

void to_json(nlohmann::json &json, DeletionMethod method)
{
    json = toText(method);
}

void from_json(const nlohmann::json &json, DeletionMethod &method)
{
    method = enumFromJson<DeletionMethod>(json);
}

} // namespace SorrelCore
