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
#include <string_view>
#include <unistd.h>
#include <vector>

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
constexpr std::size_t maximumNesting = 512;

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

std::optional<nlohmann::json> toJson(plist_t node, std::size_t nesting)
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
    case PLIST_STRING: {
        // Read with its length: the copying reader asserts that no NUL lies inside.
        std::uint64_t length = 0;
        const char *value = plist_get_string_ptr(node, &length);
        return nlohmann::json(value != nullptr ? std::string(value, length) : std::string());
    }
    case PLIST_KEY: {
        char *value = nullptr;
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

// Big-endian unsigned integer of `size` bytes at `at`; nullopt past the end.
std::optional<std::uint64_t> bigEndian(std::string_view bytes, std::uint64_t at, std::uint64_t size)
{
    if (size == 0 || size > 8 || at > bytes.size() || size > bytes.size() - at)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < size; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// What the parser would meet in one object of a binary list: the objects it refers to, and
// whether it is a string holding a NUL (which the library cannot hand out and aborts on).
struct BinaryObject
{
    std::vector<std::uint64_t> references;
    bool container = false;
    bool refused = false;
};

BinaryObject binaryObject(std::string_view bytes, std::uint64_t offset, std::uint8_t referenceSize,
                          std::uint64_t objectCount)
{
    BinaryObject object;
    object.refused = true;
    if (offset >= bytes.size())
        return object;
    const auto marker = static_cast<unsigned char>(bytes[offset]);
    const unsigned type = marker >> 4;
    std::uint64_t count = marker & 0x0f;
    std::uint64_t at = offset + 1;
    const bool sized = type == 0x4 || type == 0x5 || type == 0x6 || type == 0x7 || type == 0xa ||
                       type == 0xc || type == 0xd;
    if (!sized) {
        object.refused = false;
        return object;
    }
    if (count == 0x0f) {
        const auto lengthMarker = bigEndian(bytes, at, 1);
        if (!lengthMarker || (*lengthMarker >> 4) != 0x1 || (*lengthMarker & 0x0f) > 3)
            return object;
        const std::uint64_t lengthSize = std::uint64_t{1} << (*lengthMarker & 0x0f);
        const auto length = bigEndian(bytes, at + 1, lengthSize);
        if (!length)
            return object;
        count = *length;
        at += 1 + lengthSize;
    }
    const std::uint64_t left = bytes.size() - std::min<std::uint64_t>(at, bytes.size());
    if (type == 0x5 || type == 0x7) {
        if (count > left)
            return object;
        object.refused = bytes.substr(at, count).find('\0') != std::string_view::npos;
    } else if (type == 0x6) {
        if (count > left / 2)
            return object;
        for (std::uint64_t unit = 0; unit < count; ++unit) {
            if (bytes[at + 2 * unit] == '\0' && bytes[at + 2 * unit + 1] == '\0')
                return object;
        }
        object.refused = false;
    } else if (type == 0x4) {
        object.refused = false;
    } else {
        const std::uint64_t references = type == 0xd ? 2 * count : count;
        if (count > left || references > left / referenceSize)
            return object;
        object.container = true;
        object.references.reserve(references);
        for (std::uint64_t i = 0; i < references; ++i) {
            const auto reference = bigEndian(bytes, at + i * referenceSize, referenceSize);
            if (!reference || *reference >= objectCount)
                return object;
            object.references.push_back(*reference);
        }
        object.refused = false;
    }
    return object;
}

// Whether a binary list can be handed to the library: its object table well formed, no
// container nested deeper than the reader accepts (the library's parser recurses once per
// level and would exhaust the stack first), no reference cycle, no string holding a NUL. Every
// object is looked at once, so the check is linear in the list's size.
bool binaryListIsSafe(std::string_view bytes)
{
    constexpr std::size_t trailerSize = 32;
    if (bytes.size() < 8 + trailerSize)
        return false;
    const std::uint64_t trailer = bytes.size() - trailerSize;
    const auto offsetSize = static_cast<std::uint8_t>(bytes[trailer + 6]);
    const auto referenceSize = static_cast<std::uint8_t>(bytes[trailer + 7]);
    const auto objectCount = bigEndian(bytes, trailer + 8, 8);
    const auto top = bigEndian(bytes, trailer + 16, 8);
    const auto tableOffset = bigEndian(bytes, trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8 ||
        !objectCount || !top || !tableOffset || *objectCount == 0 || *top >= *objectCount ||
        *tableOffset > trailer || *objectCount > (trailer - *tableOffset) / offsetSize)
        return false;

    // Depth-first over the references, each object's height (containers on its longest path
    // down) computed once; an object met again while still open is a cycle.
    enum class State : std::uint8_t { unseen, open, done };
    std::vector<State> state(*objectCount, State::unseen);
    std::vector<std::uint32_t> height(*objectCount, 0);
    struct Frame
    {
        std::uint64_t object;
        BinaryObject contents;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    const auto enter = [&](std::uint64_t object) {
        const auto offset = bigEndian(bytes, *tableOffset + object * offsetSize, offsetSize);
        if (!offset)
            return false;
        BinaryObject contents = binaryObject(bytes, *offset, referenceSize, *objectCount);
        if (contents.refused)
            return false;
        state[object] = State::open;
        stack.push_back({object, std::move(contents), 0});
        return stack.size() <= maximumNesting + 1;
    };
    if (!enter(*top))
        return false;
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next < frame.contents.references.size()) {
            const std::uint64_t child = frame.contents.references[frame.next++];
            if (state[child] == State::open)
                return false;
            if (state[child] == State::unseen && !enter(child))
                return false;
            continue;
        }
        std::uint32_t tallest = 0;
        for (const std::uint64_t child : frame.contents.references)
            tallest = std::max(tallest, height[child]);
        height[frame.object] = tallest + (frame.contents.container ? 1 : 0);
        state[frame.object] = State::done;
        if (height[frame.object] > maximumNesting + 1)
            return false;
        stack.pop_back();
    }
    return true;
}

// Whether an XML list can be handed to the library: no NUL byte (the library aborts on a
// string holding one) and no dictionary or array nested deeper than the reader accepts.
// Comments, CDATA sections, declarations and processing instructions are passed over.
bool xmlListIsSafe(std::string_view bytes)
{
    if (bytes.find('\0') != std::string_view::npos)
        return false;
    std::size_t depth = 0;
    for (std::size_t at = bytes.find('<'); at != std::string_view::npos; at = bytes.find('<', at)) {
        const std::string_view rest = bytes.substr(at);
        std::string_view end = ">";
        if (rest.starts_with("<!--"))
            end = "-->";
        else if (rest.starts_with("<![CDATA["))
            end = "]]>";
        const std::size_t close = bytes.find(end, at + 1);
        if (close == std::string_view::npos)
            return true; // unterminated: the library refuses it
        const std::string_view tag = bytes.substr(at + 1, close - at - 1);
        at = close + end.size();
        const auto named = [&](std::string_view name) {
            return tag.starts_with(name) && (tag.size() == name.size() || tag[name.size()] == '/' ||
                                             tag[name.size()] == ' ' || tag[name.size()] == '\t' ||
                                             tag[name.size()] == '\n' || tag[name.size()] == '\r');
        };
        if (named("/dict") || named("/array")) {
            depth -= depth > 0 ? 1 : 0;
        } else if ((named("dict") || named("array")) && !tag.ends_with("/")) {
            if (++depth > maximumNesting + 1)
                return false;
        }
    }
    return true;
}

} // namespace

std::optional<nlohmann::json> parsePropertyList(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    const bool safe = bytes.starts_with("bplist") ? binaryListIsSafe(bytes) : xmlListIsSafe(bytes);
    if (!safe)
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
