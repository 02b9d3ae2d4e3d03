#include "core/OrganisationRuleKind.h"

#include <nlohmann/json.hpp>

namespace SorrelCore {

std::string_view toText(OrganisationRuleKind kind)
{
    switch (kind) {
    case OrganisationRuleKind::byFileType:
        return "byFileType";
    case OrganisationRuleKind::byDate:
        return "byDate";
    case OrganisationRuleKind::byScreenshotDocumentArchive:
        return "byScreenshotDocumentArchive";
    }
    return {};
}

template <>
std::optional<OrganisationRuleKind> fromText<OrganisationRuleKind>(std::string_view text)
{
    return caseWithText(allOrganisationRuleKinds, text);
}

void to_json(nlohmann::json &json, OrganisationRuleKind kind)
{
    json = toText(kind);
}

void from_json(const nlohmann::json &json, OrganisationRuleKind &kind)
{
    kind = enumFromJson<OrganisationRuleKind>(json);
}

} // namespace SorrelCore
