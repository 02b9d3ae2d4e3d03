#include "core/SecurityFinding.h"

#include "core/Json.h"

namespace SorrelCore {

void to_json(nlohmann::json &json, const SecurityFinding &finding)
{
    json = nlohmann::json{{"id", finding.id},
                          {"area", finding.area},
                          {"title", finding.title},
                          {"severity", finding.severity},
                          {"explanation", finding.explanation},
                          {"evidence", finding.evidence},
                          {"recommendedFix", finding.recommendedFix},
                          {"canAutoFix", finding.canAutoFix},
                          {"discoveredAt", finding.discoveredAt}};
}

void from_json(const nlohmann::json &json, SecurityFinding &finding)
{
    finding.id = json.at("id").get<Uuid>();
    finding.area = json.at("area").get<SecurityCheckArea>();
    finding.title = json.at("title").get<std::string>();
    finding.severity = json.at("severity").get<SecuritySeverity>();
    finding.explanation = json.at("explanation").get<std::string>();
    finding.evidence = json.at("evidence").get<std::string>();
    finding.recommendedFix = json.at("recommendedFix").get<std::string>();
    finding.canAutoFix = json.at("canAutoFix").get<bool>();
    finding.discoveredAt = json.at("discoveredAt").get<Timestamp>();
}

} // namespace SorrelCore
