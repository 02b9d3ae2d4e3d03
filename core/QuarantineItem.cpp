#include "core/QuarantineItem.h"

#include "core/Json.h"

namespace SorrelCore {

void to_json(nlohmann::json &json, const QuarantineItem &item)
{
    json = nlohmann::json{{"id", item.id},
                          {"originalPath", item.originalPath},
                          {"quarantinedPath", item.quarantinedPath},
                          {"categoryID", item.categoryID},
                          {"sizeBytes", item.sizeBytes},
                          {"checksum", item.checksum},
                          {"quarantinedAt", item.quarantinedAt},
                          {"retentionExpiresAt", item.retentionExpiresAt}};
}

void from_json(const nlohmann::json &json, QuarantineItem &item)
{
    item.id = json.at("id").get<Uuid>();
    item.originalPath = json.at("originalPath").get<std::filesystem::path>();
    item.quarantinedPath = json.at("quarantinedPath").get<std::filesystem::path>();
    item.categoryID = json.at("categoryID").get<std::string>();
    item.sizeBytes = json.at("sizeBytes").get<std::int64_t>();
    item.checksum = json.at("checksum").get<std::string>();
    item.quarantinedAt = json.at("quarantinedAt").get<Timestamp>();
    item.retentionExpiresAt = json.at("retentionExpiresAt").get<Timestamp>();
}

} // namespace SorrelCore
