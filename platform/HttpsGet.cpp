#include "platform/HttpsGet.h"

#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace SorrelPlatform {

namespace {

struct EasyDeleter
{
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};

struct BodySink
{
    std::string body;
    std::size_t limit = 0;
    bool overflowed = false;
};

std::size_t appendToBody(char *data, std::size_t size, std::size_t count, void *context)
{
    auto *sink = static_cast<BodySink *>(context);
    const std::size_t length = size * count;
    if (length > sink->limit - sink->body.size()) {
        sink->overflowed = true;
        return 0; // makes libcurl stop with a write error
    }
    sink->body.append(data, length);
    return length;
}

void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw HttpsError("the network library could not be initialised");
    });
}

template <typename Value>
void setOption(CURL *handle, CURLoption option, Value value)
{
    if (const CURLcode code = curl_easy_setopt(handle, option, value); code != CURLE_OK)
        throw HttpsError(std::string("request setup failed: ") + curl_easy_strerror(code));
}

} // namespace

HttpsResponse httpsGet(const std::string &url, const HttpsGetOptions &options)
{
    initialiseOnce();
    const std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle)
        throw HttpsError("the network library could not start a request");
    CURL *curl = handle.get();

    BodySink sink{.body = {}, .limit = options.maxBodyBytes, .overflowed = false};
    char errorText[CURL_ERROR_SIZE] = {};
    setOption(curl, CURLOPT_ERRORBUFFER, errorText);
    setOption(curl, CURLOPT_URL, url.c_str());
    setOption(curl, CURLOPT_HTTPGET, 1L);
    setOption(curl, CURLOPT_PROTOCOLS_STR, "https");
    setOption(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    setOption(curl, CURLOPT_FOLLOWLOCATION, 1L);
    setOption(curl, CURLOPT_MAXREDIRS, options.maxRedirects);
    setOption(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    setOption(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    setOption(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
    setOption(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
    setOption(curl, CURLOPT_ACCEPT_ENCODING, "");
    // Signals cannot be used for time limits in a threaded program.
    setOption(curl, CURLOPT_NOSIGNAL, 1L);
    setOption(curl, CURLOPT_WRITEFUNCTION, appendToBody);
    setOption(curl, CURLOPT_WRITEDATA, &sink);
    std::string caFile;
    if (options.certificateAuthorityFile) {
        caFile = options.certificateAuthorityFile->string();
        setOption(curl, CURLOPT_CAINFO, caFile.c_str());
        setOption(curl, CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    }

    const CURLcode code = curl_easy_perform(curl);
    if (sink.overflowed || code == CURLE_FILESIZE_EXCEEDED)
        throw HttpsError("the reply is larger than " + std::to_string(options.maxBodyBytes) +
                         " bytes");
    if (code != CURLE_OK)
        throw HttpsError(errorText[0] != '\0' ? std::string(errorText)
                                              : std::string(curl_easy_strerror(code)));

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return HttpsResponse{.status = status, .body = std::move(sink.body)};
}

} // namespace SorrelPlatform
