#pragma once

#include "core/EnumText.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace SorrelCore {

// A privacy permission that the operating system grants to applications.
enum class AppPermissionType {
    accessibility,
    screenRecording,
    fullDiskAccess,
    microphone,
    camera,
    location,
    contacts,
    calendar,
    photos,
    filesAndFolders,
    automation,
    inputMonitoring
};

// Every case, in declaration order.
inline constexpr std::array<AppPermissionType, 12> allAppPermissionTypes{
    AppPermissionType::accessibility,  AppPermissionType::screenRecording,
    AppPermissionType::fullDiskAccess, AppPermissionType::microphone,
    AppPermissionType::camera,         AppPermissionType::location,
    AppPermissionType::contacts,       AppPermissionType::calendar,
    AppPermissionType::photos,         AppPermissionType::filesAndFolders,
    AppPermissionType::automation,     AppPermissionType::inputMonitoring};

// The case name: "accessibility", "screenRecording", "fullDiskAccess", "microphone", "camera",
// "location", "contacts", "calendar", "photos", "filesAndFolders", "automation", "inputMonitoring".
std::string_view toText(AppPermissionType type);

template <>
std::optional<AppPermissionType> fromText<AppPermissionType>(std::string_view text);

void to_json(nlohmann::json &json, AppPermissionType type);
void from_json(const nlohmann::json &json, AppPermissionType &type);

} // namespace SorrelCore
