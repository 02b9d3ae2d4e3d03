#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace SorrelPlatform {

struct HttpsGetOptions
{
    // Time allowed to set up the connection, and for the whole request including the body.
    std::chrono::milliseconds connectTimeout{std::chrono::seconds{30}};
    std::chrono::milliseconds totalTimeout{std::chrono::seconds{120}};
    // A body longer than this fails the request instead of filling memory.
    std::size_t maxBodyBytes = 8 * 1024 * 1024;
    long maxRedirects = 10;
    // Certificate authorities to trust instead of the system's: only tests set this, to reach a
    // server whose certificate a test authority signed.
    std::optional<std::filesystem::path> certificateAuthorityFile{};
};

struct HttpsResponse
{
    long status = 0; // the final HTTP status code; 0 when the reply carried none
    std::string body;
};

// The request could not be made or completed: refused scheme, name or connection failure,
// certificate not trusted, time limit passed, body over its cap. `what()` says which.
class HttpsError final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// GET of an https URL. Only https is spoken, redirects included (at most maxRedirects); the
// server's certificate and host name are always verified; no cookies or credentials are sent.
// Any status is returned as it came; throws HttpsError when the request itself fails. Blocks
// the caller; thread-safe.
HttpsResponse httpsGet(const std::string &url, const HttpsGetOptions &options = {});

} // namespace SorrelPlatform
