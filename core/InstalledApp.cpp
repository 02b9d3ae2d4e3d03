#include "core/InstalledApp.h"

#include "core/Hashing.h"
#include "core/Json.h"

namespace SorrelCore {

void to_json(nlohmann::json &json, const InstalledApp &app)
{
    json = nlohmann::json{{"bundleID", app.bundleID}, {"displayName", app.displayName}};
    putOptional(json, "version", app.version);
    json["appPath"] = app.appPath;
    putOptional(json, "sizeBytes", app.sizeBytes);
    putOptional(json, "developerName", app.developerName);
    putOptional(json, "isNotarized", app.isNotarized);
    putOptional(json, "isSigned", app.isSigned);
    putOptional(json, "lastOpenedAt", app.lastOpenedAt);
    putOptional(json, "installedAt", app.installedAt);
}

void from_json(const nlohmann::json &json, InstalledApp &app)
{
    app.bundleID = json.at("bundleID").get<std::string>();
    app.displayName = json.at("displayName").get<std::string>();
    app.version = getOptional<std::string>(json, "version");
    app.appPath = json.at("appPath").get<std::filesystem::path>();
    app.sizeBytes = getOptional<std::int64_t>(json, "sizeBytes");
    app.developerName = getOptional<std::string>(json, "developerName");
    app.isNotarized = getOptional<bool>(json, "isNotarized");
    app.isSigned = getOptional<bool>(json, "isSigned");
    app.lastOpenedAt = getOptional<Timestamp>(json, "lastOpenedAt");
    app.installedAt = getOptional<Timestamp>(json, "installedAt");
}

} // namespace SorrelCore

namespace {

// Times have no standard hash; their tick count stands in for them.
std::optional<SorrelCore::Timestamp::rep> ticks(const std::optional<SorrelCore::Timestamp> &time)
{
    if (!time)
        return std::nullopt;
    return time->time_since_epoch().count();
}

} // namespace

std::size_t
std::hash<SorrelCore::InstalledApp>::operator()(const SorrelCore::InstalledApp &app) const noexcept
{
    using SorrelCore::hashCombine;
    std::size_t seed = 0;
    hashCombine(seed, app.bundleID);
    hashCombine(seed, app.displayName);
    hashCombine(seed, app.version);
    hashCombine(seed, std::filesystem::hash_value(app.appPath));
    hashCombine(seed, app.sizeBytes);
    hashCombine(seed, app.developerName);
    hashCombine(seed, app.isNotarized);
    hashCombine(seed, app.isSigned);
    hashCombine(seed, ticks(app.lastOpenedAt));
    hashCombine(seed, ticks(app.installedAt));
    return seed;
}
