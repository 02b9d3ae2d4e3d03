#pragma once

#include "core/AppUpdateCandidate.h"
#include "core/AppUpdateEngine.h"
#include "core/EnumText.h"
#include "core/InstalledApp.h"
#include "core/Progress.h"
#include "platform/HttpsGet.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SorrelApps {

// Performs the catalogue request: takes the request URL, returns the reply body, throws when
// there is no usable reply. Called from the checking thread; must be safe on any thread.
using NetworkFetcher = std::function<std::string(const std::string &url)>;

// Why an update check failed before it could compare any version.
enum class UpdateCheckFailure {
    invalidEndpoint, // the catalogue endpoint is not a URL a request can be built from
    unreadableReply  // the reply is not a catalogue
};

inline constexpr std::array<UpdateCheckFailure, 2> allUpdateCheckFailures{
    UpdateCheckFailure::invalidEndpoint, UpdateCheckFailure::unreadableReply};

// "invalidEndpoint", "unreadableReply".
std::string_view toText(UpdateCheckFailure failure);

class UpdateCheckError final : public std::exception
{
public:
    explicit UpdateCheckError(UpdateCheckFailure failure) : m_failure(failure) {}
    UpdateCheckFailure failure() const { return m_failure; }
    const char *what() const noexcept override;

private:
    UpdateCheckFailure m_failure;
};

// Asks the maker's catalogue, in one request, for the latest version of every installed
// application and returns those that are out of date.
class DefaultAppUpdateEngine final : public SorrelCore::AppUpdateEngine
{
public:
    // The catalogue answered, but with a status outside 200 to 299 (-1 when the reply was not
    // an HTTP reply). Its text form is the case name, "network".
    class FetchError final : public std::exception
    {
    public:
        enum class Case { network };
        explicit FetchError(std::int64_t statusCode) : m_statusCode(statusCode) {}
        Case kind() const { return Case::network; }
        std::int64_t statusCode() const { return m_statusCode; }
        const char *what() const noexcept override { return "network"; }

    private:
        std::int64_t m_statusCode;
    };

    DefaultAppUpdateEngine(std::string catalogEndpoint, NetworkFetcher networkFetcher);

    using SorrelCore::AppUpdateEngine::checkForUpdates;
    // The candidates sorted by display name (byte order of the text, so upper case before lower
    // case; equal names keep their reply order). With no installed application, answers the
    // empty list without a request. Progress: one report of 0 of n first, then one per
    // application in the reply. A failed check throws instead of answering "no updates":
    // UpdateCheckError when no request can be built or the reply is not a catalogue, and
    // whatever the fetcher throws (FetchError, SorrelPlatform::HttpsError) when the request
    // fails. No cancellation point.
    std::vector<SorrelCore::AppUpdateCandidate>
    checkForUpdates(const std::vector<SorrelCore::InstalledApp> &installedApps,
                    const SorrelCore::OperationProgressCallback &progress) const override;

    const std::string &catalogEndpoint() const { return m_catalogEndpoint; }

private:
    std::string m_catalogEndpoint;
    NetworkFetcher m_networkFetcher;
};

// The request URL: the endpoint with its query replaced by the single item "bundle_ids", the
// identifiers in the given order, each percent-encoded on its own (everything but letters,
// digits, "-", ".", "_" and "~"), joined by literal commas. nullopt when the endpoint is not
// an absolute URL.
std::optional<std::string> catalogURL(std::string_view endpoint,
                                      const std::vector<std::string> &bundleIDs);

// The dot-separated integers of a version text, empty parts dropped ("1..2" is 1, 2; "" is
// empty); nullopt when a part is not a decimal 64-bit integer with an optional sign.
std::optional<std::vector<std::int64_t>> versionComponents(std::string_view version);

// The text when it is an absolute http or https URL with a host; nullopt otherwise.
std::optional<std::string> webURL(std::string_view text);

// GETs the URL over HTTPS and returns the body when the status is 200 to 299. Throws FetchError
// for any other status and SorrelPlatform::HttpsError when the request itself fails.
std::string fetchCatalog(const std::string &url, const SorrelPlatform::HttpsGetOptions &options);

// fetchCatalog with the standard options: the system's certificate authorities, the default
// time limits and reply cap. The network fetcher the application uses.
std::string defaultCatalogFetch(const std::string &url);

} // namespace SorrelApps

template <>
std::optional<SorrelApps::UpdateCheckFailure>
SorrelCore::fromText<SorrelApps::UpdateCheckFailure>(std::string_view text);
