#include "core/DuplicateGroup.h"

#include "core/Json.h"

void nlohmann::adl_serializer<SorrelCore::DuplicateGroup>::to_json(
    json &json, const SorrelCore::DuplicateGroup &group)
{
    group.writeJson(json, "matchMethod");
}

SorrelCore::DuplicateGroup
nlohmann::adl_serializer<SorrelCore::DuplicateGroup>::from_json(const json &json)
{
    return SorrelCore::DuplicateGroup::readJson<SorrelCore::DuplicateGroup>(json, "matchMethod");
}
