#include "core/PhotoSimilarityGroup.h"

#include "core/Json.h"

void nlohmann::adl_serializer<SorrelCore::PhotoSimilarityGroup>::to_json(
    json &json, const SorrelCore::PhotoSimilarityGroup &group)
{
    group.writeJson(json, "matchType");
}

SorrelCore::PhotoSimilarityGroup
nlohmann::adl_serializer<SorrelCore::PhotoSimilarityGroup>::from_json(const json &json)
{
    return SorrelCore::PhotoSimilarityGroup::readJson<SorrelCore::PhotoSimilarityGroup>(
        json, "matchType");
}
