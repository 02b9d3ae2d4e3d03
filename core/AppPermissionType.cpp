#include "core/AppPermissionType.h"

#include <nlohmann/json.hpp>

namespace SorrelCore {

std::string_view toText(AppPermissionType type)
{
    switch (type) {
    case AppPermissionType::accessibility:
        return "accessibility";
    case AppPermissionType::screenRecording:
        return "screenRecording";
    case AppPermissionType::fullDiskAccess:
        return "fullDiskAccess";
    case AppPermissionType::microphone:
        return "microphone";
    case AppPermissionType::camera:
        return "camera";
    case AppPermissionType::location:
        return "location";
    case AppPermissionType::contacts:
        return "contacts";
    case AppPermissionType::calendar:
        return "calendar";
    case AppPermissionType::photos:
        return "photos";
    case AppPermissionType::filesAndFolders:
        return "filesAndFolders";
    case AppPermissionType::automation:
        return "automation";
    case AppPermissionType::inputMonitoring:
        return "inputMonitoring";
    }
    return {};
}

template <>
std::optional<AppPermissionType> fromText<AppPermissionType>(std::string_view text)
{
    return caseWithText(allAppPermissionTypes, text);
}

void to_json(nlohmann::json &json, AppPermissionType type)
{
    json = toText(type);
}

void from_json(const nlohmann::json &json, AppPermissionType &type)
{
    type = enumFromJson<AppPermissionType>(json);
}

} // namespace SorrelCore
