#pragma once

#include "core/EnumText.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace SorrelCore {

// Why the members of a photo group belong together. The photo engine assigns exactDuplicate,
// similar, burst and screenshot; blurry and lowQuality belong to the vocabulary only.
enum class PhotoMatchType { exactDuplicate, similar, burst, screenshot, blurry, lowQuality };

inline constexpr std::array<PhotoMatchType, 6> allPhotoMatchTypes{
    PhotoMatchType::exactDuplicate, PhotoMatchType::similar, PhotoMatchType::burst,
    PhotoMatchType::screenshot,     PhotoMatchType::blurry,  PhotoMatchType::lowQuality};

// "exactDuplicate", "similar", "burst", "screenshot", "blurry", "lowQuality".
std::string_view toText(PhotoMatchType type);

template <>
std::optional<PhotoMatchType> fromText<PhotoMatchType>(std::string_view text);

void to_json(nlohmann::json &json, PhotoMatchType type);
void from_json(const nlohmann::json &json, PhotoMatchType &type);

} // namespace SorrelCore
