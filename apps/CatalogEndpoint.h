#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace SorrelApps {

// Where the update check asks for the latest versions: https://<host> followed by this path.
inline constexpr std::string_view catalogPath = "/api/v1/desktop/sorrel/app-catalog";

// The host is a setting: this environment variable when set, else this settings key, else the
// maker's own host.
inline constexpr std::string_view catalogHostEnvironmentVariable = "SORREL_CATALOG_HOST";
inline constexpr std::string_view catalogHostSettingsKey = "catalogHost";
inline constexpr std::string_view defaultCatalogHost = "api.quillmere.com";

// "https://" + host + catalogPath, without a query. nullopt when `host` is not a bare host name
// or address with an optional port (no scheme, user, path, query or fragment).
std::optional<std::string> catalogEndpoint(std::string_view host);

// The value of the environment variable, when it is set and not empty.
std::optional<std::string> catalogHostFromEnvironment();

} // namespace SorrelApps
