#pragma once

#include "core/EnumText.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace SorrelCore {

// How the file organiser sorts a folder's files into sub-folders.
enum class OrganisationRuleKind { byFileType, byDate, byScreenshotDocumentArchive };

// Every rule kind, in declaration order.
inline constexpr std::array<OrganisationRuleKind, 3> allOrganisationRuleKinds{
    OrganisationRuleKind::byFileType, OrganisationRuleKind::byDate,
    OrganisationRuleKind::byScreenshotDocumentArchive};

// "byFileType", "byDate", "byScreenshotDocumentArchive".
std::string_view toText(OrganisationRuleKind kind);

template <>
std::optional<OrganisationRuleKind> fromText<OrganisationRuleKind>(std::string_view text);

// Encoded and decoded as its text value.
void to_json(nlohmann::json &json, OrganisationRuleKind kind);
void from_json(const nlohmann::json &json, OrganisationRuleKind &kind);

} // namespace SorrelCore
