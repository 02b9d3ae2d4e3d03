#include "apps/CatalogEndpoint.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <curl/curl.h>

namespace SorrelApps {

std::optional<std::string> catalogEndpoint(std::string_view host)
{
    const bool plain = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == ':' || c == '[' || c == ']';
    });
    if (!plain)
        return std::nullopt;
    const std::string endpoint = "https://" + std::string(host) + std::string(catalogPath);
    // The URL parser has the last word on whether host and port are well formed.
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, endpoint.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    return endpoint;
}

std::optional<std::string> catalogHostFromEnvironment()
{
    const char *value = std::getenv(std::string(catalogHostEnvironmentVariable).c_str());
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

} // namespace SorrelApps
