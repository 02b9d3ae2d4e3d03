#include "core/PhotoMatchType.h"

#include <nlohmann/json.hpp>

namespace SorrelCore {

std::string_view toText(PhotoMatchType type)
{
    switch (type) {
    case PhotoMatchType::exactDuplicate:
        return "exactDuplicate";
    case PhotoMatchType::similar:
        return "similar";
    case PhotoMatchType::burst:
        return "burst";
    case PhotoMatchType::screenshot:
        return "screenshot";
    case PhotoMatchType::blurry:
        return "blurry";
    case PhotoMatchType::lowQuality:
        return "lowQuality";
    }
    return {};
}

template <>
std::optional<PhotoMatchType> fromText<PhotoMatchType>(std::string_view text)
{
    return caseWithText(allPhotoMatchTypes, text);
}

void to_json(nlohmann::json &json, PhotoMatchType type)
{
    json = toText(type);
}

void from_json(const nlohmann::json &json, PhotoMatchType &type)
{
    type = enumFromJson<PhotoMatchType>(json);
}

} // namespace SorrelCore
