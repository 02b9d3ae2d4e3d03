#include "core/QuarantineResult.h"

#include "core/Json.h"

namespace SorrelCore {

void to_json(nlohmann::json &json, const QuarantineFailure &failure)
{
    json = nlohmann::json{{"item", failure.item}, {"reason", failure.reason}};
}

void from_json(const nlohmann::json &json, QuarantineFailure &failure)
{
    failure.item = json.at("item").get<ScanItem>();
    failure.reason = json.at("reason").get<std::string>();
}

void to_json(nlohmann::json &json, const QuarantineResult &result)
{
    json = nlohmann::json{{"quarantined", result.quarantined}, {"failed", result.failed}};
}

void from_json(const nlohmann::json &json, QuarantineResult &result)
{
    result.quarantined = json.at("quarantined").get<std::vector<QuarantineItem>>();
    result.failed = json.at("failed").get<std::vector<QuarantineFailure>>();
}

} // namespace SorrelCore
