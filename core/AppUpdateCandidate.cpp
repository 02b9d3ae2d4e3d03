#include "core/AppUpdateCandidate.h"

#include "core/Json.h"

namespace SorrelCore {

void to_json(nlohmann::json &json, const AppUpdateCandidate &candidate)
{
    json = nlohmann::json{{"bundleID", candidate.bundleID},
                          {"displayName", candidate.displayName},
                          {"installedVersion", candidate.installedVersion},
                          {"latestVersion", candidate.latestVersion}};
    putOptional(json, "homepageURL", candidate.homepageURL);
}

void from_json(const nlohmann::json &json, AppUpdateCandidate &candidate)
{
    candidate.bundleID = json.at("bundleID").get<std::string>();
    candidate.displayName = json.at("displayName").get<std::string>();
    candidate.installedVersion = json.at("installedVersion").get<std::string>();
    candidate.latestVersion = json.at("latestVersion").get<std::string>();
    candidate.homepageURL = getOptional<std::string>(json, "homepageURL");
}

} // namespace SorrelCore
