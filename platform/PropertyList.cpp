#include "platform/PropertyList.h"

#include "platform/FileFacts.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <unistd.h>

#include <openssl/evp.h>
#include <plist/plist.h>

namespace SorrelPlatform {

namespace {

struct PlistDeleter
{
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPointer = std::unique_ptr<void, PlistDeleter>;

// Seconds between the Unix epoch and the property-list epoch (2001-01-01 UTC).
constexpr std::int64_t propertyListEpoch = 978307200;
constexpr int maximumNesting = 512;

std::string isoDate(std::int64_t unixSeconds, std::int64_t microseconds)
{
    // Round down to whole milliseconds, carrying negative fractions into the seconds.
    std::int64_t milliseconds =
        unixSeconds * 1000 +
        (microseconds >= 0 ? microseconds / 1000 : (microseconds - 999) / 1000);
    std::int64_t seconds = milliseconds >= 0 ? milliseconds / 1000 : (milliseconds - 999) / 1000;
    int fraction = static_cast<int>(milliseconds - seconds * 1000);
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  fraction);
    return text;
}

std::string base64(const char *bytes, std::size_t size)
{
    std::string text(4 * ((size + 2) / 3) + 1, '\0');
    int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()),
                        reinterpret_cast<const unsigned char *>(bytes), static_cast<int>(size));
    text.resize(static_cast<std::size_t>(std::max(length, 0)));
    return text;
}

std::optional<nlohmann::json> toJson(plist_t node, int nesting)
{
    if (node == nullptr || nesting > maximumNesting)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return nlohmann::json(value != 0);
    }
    case PLIST_UINT: {
        // Integers are stored as 64-bit patterns; negative ones come back two's-complement.
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return nlohmann::json(static_cast<std::int64_t>(value));
    }
    case PLIST_UID: {
        std::uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return nlohmann::json(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return nlohmann::json(value);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char *value = nullptr;
        if (plist_get_node_type(node) == PLIST_STRING)
            plist_get_string_val(node, &value);
        else
            plist_get_key_val(node, &value);
        nlohmann::json text = value != nullptr ? std::string(value) : std::string();
        std::free(value);
        return text;
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0;
        std::int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return nlohmann::json(isoDate(propertyListEpoch + seconds, microseconds));
    }
    case PLIST_DATA: {
        char *bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        nlohmann::json text = base64(bytes, static_cast<std::size_t>(length));
        std::free(bytes);
        return text;
    }
    case PLIST_ARRAY: {
        nlohmann::json array = nlohmann::json::array();
        const std::uint32_t size = plist_array_get_size(node);
        for (std::uint32_t index = 0; index < size; ++index) {
            std::optional<nlohmann::json> item =
                toJson(plist_array_get_item(node, index), nesting + 1);
            if (!item)
                return std::nullopt;
            array.push_back(std::move(*item));
        }
        return array;
    }
    case PLIST_DICT: {
        nlohmann::json object = nlohmann::json::object();
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        if (iterator == nullptr)
            return object;
        bool failed = false;
        while (true) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            if (key == nullptr)
                break;
            std::optional<nlohmann::json> item = toJson(value, nesting + 1);
            if (item)
                object[std::string(key)] = std::move(*item);
            else
                failed = true;
            std::free(key);
            if (failed)
                break;
        }
        std::free(iterator);
        if (failed)
            return std::nullopt;
        return object;
    }
    default:
        return std::nullopt;
    }
}

plist_t fromJson(const nlohmann::json &value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        plist_t dictionary = plist_new_dict();
        for (const auto &[key, item] : value.items()) {
            plist_t child = fromJson(item);
            if (child == nullptr) {
                plist_free(dictionary);
                return nullptr;
            }
            plist_dict_set_item(dictionary, key.c_str(), child);
        }
        return dictionary;
    }
    case nlohmann::json::value_t::array: {
        plist_t array = plist_new_array();
        for (const nlohmann::json &item : value) {
            plist_t child = fromJson(item);
            if (child == nullptr) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, child);
        }
        return array;
    }
    case nlohmann::json::value_t::string:
        return plist_new_string(value.get_ref<const std::string &>().c_str());
    case nlohmann::json::value_t::boolean:
        return plist_new_bool(value.get<bool>() ? 1 : 0);
    case nlohmann::json::value_t::number_integer:
        return plist_new_uint(static_cast<std::uint64_t>(value.get<std::int64_t>()));
    case nlohmann::json::value_t::number_unsigned:
        return plist_new_uint(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
        return plist_new_real(value.get<double>());
    default:
        return nullptr;
    }
}

bool writeAll(const std::filesystem::path &path, const char *bytes, std::size_t size)
{
    UniqueFd file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file)
        return false;
    std::size_t written = 0;
    while (written < size) {
        ssize_t step = write(file.get(), bytes + written, size - written);
        if (step < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += static_cast<std::size_t>(step);
    }
    // A failing close can mean the bytes never reached the disk.
    return close(file.release()) == 0;
}

} // namespace

std::optional<nlohmann::json> parsePropertyList(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    PlistPointer owner(root);
    if (root == nullptr)
        return std::nullopt;
    return toJson(root, 0);
}

std::optional<nlohmann::json> readPropertyList(const std::filesystem::path &path,
                                               std::size_t maxBytes)
{
    std::optional<std::string> bytes = readSmallFile(path, maxBytes);
    if (!bytes)
        return std::nullopt;
    return parsePropertyList(*bytes);
}

bool writePropertyList(const nlohmann::json &value, const std::filesystem::path &path, bool binary)
{
    PlistPointer root(fromJson(value));
    if (!root)
        return false;
    char *bytes = nullptr;
    std::uint32_t length = 0;
    if (binary)
        plist_to_bin(root.get(), &bytes, &length);
    else
        plist_to_xml(root.get(), &bytes, &length);
    if (bytes == nullptr)
        return false;
    bool written = writeAll(path, bytes, length);
    if (binary)
        plist_to_bin_free(bytes);
    else
        plist_to_xml_free(bytes);
    return written;
}

} // namespace SorrelPlatform
