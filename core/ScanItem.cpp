#include "core/ScanItem.h"

#include "core/Hashing.h"
#include "core/Json.h"

namespace SorrelCore {

void to_json(nlohmann::json &json, const ScanItem &item)
{
    json = nlohmann::json{{"id", item.id},
                          {"path", item.path},
                          {"displayName", item.displayName},
                          {"sizeBytes", item.sizeBytes},
                          {"categoryID", item.categoryID},
                          {"riskLevel", item.riskLevel},
                          {"reason", item.reason},
                          {"discoveredAt", item.discoveredAt}};
    putOptional(json, "relatedBundleID", item.relatedBundleID);
    putOptional(json, "lastModifiedAt", item.lastModifiedAt);
    putOptional(json, "lastOpenedAt", item.lastOpenedAt);
}

void from_json(const nlohmann::json &json, ScanItem &item)
{
    item.id = json.at("id").get<Uuid>();
    item.path = json.at("path").get<std::filesystem::path>();
    item.displayName = json.at("displayName").get<std::string>();
    item.sizeBytes = json.at("sizeBytes").get<std::int64_t>();
    item.categoryID = json.at("categoryID").get<std::string>();
    item.riskLevel = json.at("riskLevel").get<CleanupRiskLevel>();
    item.reason = json.at("reason").get<std::string>();
    item.discoveredAt = json.at("discoveredAt").get<Timestamp>();
    item.relatedBundleID = getOptional<std::string>(json, "relatedBundleID");
    item.lastModifiedAt = getOptional<Timestamp>(json, "lastModifiedAt");
    item.lastOpenedAt = getOptional<Timestamp>(json, "lastOpenedAt");
}

} // namespace SorrelCore

std::size_t
std::hash<SorrelCore::ScanItem>::operator()(const SorrelCore::ScanItem &item) const noexcept
{
    using SorrelCore::hashCombine;
    std::size_t seed = 0;
    hashCombine(seed, item.id);
    hashCombine(seed, item.path);
    hashCombine(seed, item.displayName);
    hashCombine(seed, item.sizeBytes);
    hashCombine(seed, item.categoryID);
    hashCombine(seed, item.riskLevel);
    hashCombine(seed, item.reason);
    hashCombine(seed, item.discoveredAt);
    hashCombine(seed, item.relatedBundleID);
    hashCombine(seed, item.lastModifiedAt);
    hashCombine(seed, item.lastOpenedAt);
    return seed;
}
