#include "core/Json.h"

#include <cstdio>
#include <stdexcept>

namespace SorrelCore {

std::string sanitizedUtf8(std::string_view text)
{
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char c = bytes[i];
        std::size_t length = 0;
        std::uint32_t minimum = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2, minimum = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, code = c & 0x07;
        } else {
            out += replacement;
            ++i;
            continue;
        }
        bool valid = i + length <= size;
        for (std::size_t k = 1; valid && k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        if (valid && (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
            valid = false;
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += replacement;
            ++i;
        }
    }
    return out;
}

std::string dumpJson(const nlohmann::json &value, int indent)
{
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace SorrelCore

void nlohmann::adl_serializer<SorrelCore::Uuid>::from_json(const json &j, SorrelCore::Uuid &uuid)
{
    const auto parsed = SorrelCore::Uuid::fromText(j.get<std::string>());
    if (!parsed)
        throw std::invalid_argument("not a UUID: " + j.get<std::string>());
    uuid = *parsed;
}

void nlohmann::adl_serializer<SorrelCore::Timestamp>::to_json(json &j,
                                                              const SorrelCore::Timestamp &time)
{
    using namespace std::chrono;
    std::string text = SorrelCore::toIso8601(time);
    const auto belowMilliseconds = time - floor<milliseconds>(time);
    if (belowMilliseconds.count() != 0) {
        // toIso8601 ends in ".mmmZ"; add the six finer digits before the zone.
        const auto finer = duration_cast<nanoseconds>(belowMilliseconds).count();
        char digits[8];
        std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(finer));
        text.insert(text.size() - 1, digits);
    }
    j = text;
}

void nlohmann::adl_serializer<SorrelCore::Timestamp>::from_json(const json &j,
                                                                SorrelCore::Timestamp &time)
{
    const auto parsed = SorrelCore::parseIso8601Lenient(j.get<std::string>());
    if (!parsed)
        throw std::invalid_argument("not a time: " + j.get<std::string>());
    time = *parsed;
}
