#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace SorrelCore {

// An installed application for which the maker's catalogue knows a newer version. Identity is
// `bundleID`.
struct AppUpdateCandidate
{
    std::string bundleID{};
    std::string displayName{};
    std::string installedVersion{}; // as found on the machine
    std::string latestVersion{};    // as the catalogue gives it
    // Where the update can be obtained: an absolute http or https URL, when known.
    std::optional<std::string> homepageURL{};

    friend bool operator==(const AppUpdateCandidate &, const AppUpdateCandidate &) = default;
};

// JSON with keys equal to the field names; an absent homepage is left out. Decoding throws when
// a non-optional key is missing or a value has the wrong form.
void to_json(nlohmann::json &json, const AppUpdateCandidate &candidate);
void from_json(const nlohmann::json &json, AppUpdateCandidate &candidate);

} // namespace SorrelCore
