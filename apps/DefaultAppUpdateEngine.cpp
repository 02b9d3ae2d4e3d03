#include "apps/DefaultAppUpdateEngine.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

namespace SorrelApps {

namespace {

struct UrlDeleter
{
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlTextDeleter
{
    void operator()(char *text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// Parses an absolute URL; nullptr when it is not one.
UrlHandle parseURL(const std::string &text)
{
    UrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return nullptr;
    return url;
}

std::optional<std::string> urlPart(CURLU *url, CURLUPart part)
{
    char *value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr)
        return std::nullopt;
    const CurlText owned(value);
    return std::string(value);
}

// Percent-encodes everything but the unreserved characters of a URL, so that no identifier
// can add a query item, a fragment or a separator of its own.
std::string percentEncoded(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
    }
    return out;
}

struct CatalogEntry
{
    std::string latestVersion;
    std::optional<std::string> homepageURL;
};

// The members of "apps" in the reply, or nullopt when the reply is not a catalogue: not JSON,
// no "apps" object, or an entry without a text "display_name" or "latest_version", or with a
// "homepage_url" that is neither a text nor null. One bad entry spoils the whole reply.
std::optional<std::vector<std::pair<std::string, CatalogEntry>>>
decodeCatalog(const std::string &body)
{
    const auto reply = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (reply.is_discarded() || !reply.is_object())
        return std::nullopt;
    const auto apps = reply.find("apps");
    if (apps == reply.end() || !apps->is_object())
        return std::nullopt;
    std::vector<std::pair<std::string, CatalogEntry>> entries;
    for (const auto &[bundleID, member] : apps->items()) {
        if (!member.is_object())
            return std::nullopt;
        const auto name = member.find("display_name");
        const auto latest = member.find("latest_version");
        if (name == member.end() || !name->is_string() || latest == member.end() ||
            !latest->is_string())
            return std::nullopt;
        CatalogEntry entry{.latestVersion = latest->get<std::string>(), .homepageURL = {}};
        if (const auto homepage = member.find("homepage_url"); homepage != member.end()) {
            if (homepage->is_string())
                entry.homepageURL = homepage->get<std::string>();
            else if (!homepage->is_null())
                return std::nullopt;
        }
        entries.emplace_back(bundleID, std::move(entry));
    }
    return entries;
}

// True when `installed` is an older version than `latest`, both read by versionComponents;
// missing positions count as 0.
bool isOlder(const std::vector<std::int64_t> &installed, const std::vector<std::int64_t> &latest)
{
    const std::size_t positions = std::max(installed.size(), latest.size());
    for (std::size_t i = 0; i < positions; ++i) {
        const std::int64_t mine = i < installed.size() ? installed[i] : 0;
        const std::int64_t theirs = i < latest.size() ? latest[i] : 0;
        if (mine != theirs)
            return mine < theirs;
    }
    return false;
}

// The text in canonically composed form, so that names compare by what they show rather than
// by how they were typed. The text itself when it cannot be normalised.
std::string composed(const std::string &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status))
        return text;
    std::int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<std::int32_t>(text.size()),
                  &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return text;
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8(wide.data(), length, nullptr, text.data(), static_cast<std::int32_t>(text.size()),
                  &status);
    if (U_FAILURE(status))
        return text;
    const std::int32_t capacity = length * 3 + 16;
    std::u16string normal(static_cast<std::size_t>(capacity), u'\0');
    const std::int32_t normalLength =
        unorm2_normalize(nfc, wide.data(), length, normal.data(), capacity, &status);
    if (U_FAILURE(status))
        return text;
    std::string out(static_cast<std::size_t>(normalLength) * 3, '\0');
    std::int32_t outLength = 0;
    u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &outLength, normal.data(),
                normalLength, &status);
    if (U_FAILURE(status))
        return text;
    out.resize(static_cast<std::size_t>(outLength));
    return out;
}

} // namespace

std::string_view toText(UpdateCheckFailure failure)
{
    switch (failure) {
    case UpdateCheckFailure::invalidEndpoint:
        return "invalidEndpoint";
    case UpdateCheckFailure::unreadableReply:
        return "unreadableReply";
    }
    return "unreadableReply";
}

const char *UpdateCheckError::what() const noexcept
{
    return toText(m_failure).data();
}

DefaultAppUpdateEngine::DefaultAppUpdateEngine(std::string catalogEndpoint,
                                               NetworkFetcher networkFetcher)
    : m_catalogEndpoint(std::move(catalogEndpoint)), m_networkFetcher(std::move(networkFetcher))
{}

std::vector<SorrelCore::AppUpdateCandidate>
DefaultAppUpdateEngine::checkForUpdates(const std::vector<SorrelCore::InstalledApp> &installedApps,
                                        const SorrelCore::OperationProgressCallback &progress) const
{
    const auto total = static_cast<std::int64_t>(installedApps.size());
    std::unordered_map<std::string, const SorrelCore::InstalledApp *> installed;
    std::vector<std::string> bundleIDs;
    for (const auto &app : installedApps) {
        installed.try_emplace(app.bundleID, &app); // the first of a repeated identifier wins
        bundleIDs.push_back(app.bundleID);
    }
    if (progress)
        progress(SorrelCore::OperationProgress{.unitsCompleted = 0,
                                               .totalUnits = total,
                                               .currentItemLabel = "Checking for updates\u2026"});
    if (installedApps.empty())
        return {};

    const auto url = catalogURL(m_catalogEndpoint, bundleIDs);
    if (!url)
        throw UpdateCheckError(UpdateCheckFailure::invalidEndpoint);
    const auto entries = decodeCatalog(m_networkFetcher(*url));
    if (!entries)
        throw UpdateCheckError(UpdateCheckFailure::unreadableReply);

    std::vector<SorrelCore::AppUpdateCandidate> candidates;
    std::int64_t visited = 0;
    for (const auto &[bundleID, entry] : *entries) {
        ++visited;
        const auto found = installed.find(bundleID);
        const SorrelCore::InstalledApp *app = found != installed.end() ? found->second : nullptr;
        if (app && app->version) {
            const auto mine = versionComponents(*app->version);
            const auto theirs = versionComponents(entry.latestVersion);
            if (mine && theirs && isOlder(*mine, *theirs))
                candidates.push_back(SorrelCore::AppUpdateCandidate{
                    .bundleID = bundleID,
                    .displayName = app->displayName,
                    .installedVersion = *app->version,
                    .latestVersion = entry.latestVersion,
                    .homepageURL = entry.homepageURL ? webURL(*entry.homepageURL) : std::nullopt,
                });
        }
        if (progress)
            progress(SorrelCore::OperationProgress{
                .unitsCompleted = visited,
                .totalUnits = total,
                .currentItemLabel = app ? app->displayName : bundleID,
            });
    }

    std::vector<std::pair<std::string, SorrelCore::AppUpdateCandidate>> keyed;
    for (auto &candidate : candidates)
        keyed.emplace_back(composed(candidate.displayName), std::move(candidate));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    candidates.clear();
    for (auto &[key, candidate] : keyed)
        candidates.push_back(std::move(candidate));
    return candidates;
}

std::optional<std::string> catalogURL(std::string_view endpoint,
                                      const std::vector<std::string> &bundleIDs)
{
    const UrlHandle url = parseURL(std::string(endpoint));
    if (!url)
        return std::nullopt;
    std::string query = "bundle_ids=";
    for (std::size_t i = 0; i < bundleIDs.size(); ++i) {
        if (i > 0)
            query.push_back(',');
        query += percentEncoded(bundleIDs[i]);
    }
    // The URL is reassembled here rather than by the parser, which would rewrite the
    // percent-encoding of the query in lower case.
    const auto fragment = urlPart(url.get(), CURLUPART_FRAGMENT);
    if (curl_url_set(url.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK)
        return std::nullopt;
    const auto base = urlPart(url.get(), CURLUPART_URL);
    if (!base)
        return std::nullopt;
    return *base + "?" + query + (fragment ? "#" + *fragment : std::string());
}

std::optional<std::vector<std::int64_t>> versionComponents(std::string_view version)
{
    std::vector<std::int64_t> components;
    std::size_t start = 0;
    while (start <= version.size()) {
        std::size_t end = version.find('.', start);
        if (end == std::string_view::npos)
            end = version.size();
        std::string_view part = version.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        // An optional sign, then digits only. from_chars reads a minus sign itself but not a
        // plus sign.
        const bool signed_ = part.front() == '+' || part.front() == '-';
        const std::string_view digitsOnly = signed_ ? part.substr(1) : part;
        if (digitsOnly.empty() || !std::all_of(digitsOnly.begin(), digitsOnly.end(),
                                               [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        if (part.front() == '+')
            part.remove_prefix(1);
        std::int64_t value = 0;
        const auto [rest, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (error != std::errc{} || rest != part.data() + part.size())
            return std::nullopt;
        components.push_back(value);
    }
    return components;
}

std::optional<std::string> webURL(std::string_view text)
{
    const std::string value(text);
    const auto startsWith = [&value](std::string_view prefix) {
        return value.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), value.begin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    if (!startsWith("http://") && !startsWith("https://"))
        return std::nullopt;
    const UrlHandle url = parseURL(value);
    if (!url)
        return std::nullopt;
    const auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
    const auto host = urlPart(url.get(), CURLUPART_HOST);
    if (!scheme || (*scheme != "http" && *scheme != "https") || !host || host->empty())
        return std::nullopt;
    return value;
}

std::string fetchCatalog(const std::string &url, const SorrelPlatform::HttpsGetOptions &options)
{
    SorrelPlatform::HttpsResponse response = SorrelPlatform::httpsGet(url, options);
    if (response.status < 200 || response.status > 299)
        throw DefaultAppUpdateEngine::FetchError(response.status > 0 ? response.status : -1);
    return std::move(response.body);
}

std::string defaultCatalogFetch(const std::string &url)
{
    return fetchCatalog(url, SorrelPlatform::HttpsGetOptions{});
}

} // namespace SorrelApps

template <>
std::optional<SorrelApps::UpdateCheckFailure>
SorrelCore::fromText<SorrelApps::UpdateCheckFailure>(std::string_view text)
{
    return caseWithText(SorrelApps::allUpdateCheckFailures, text);
}
