#include "core/PermissionGrantStatus.h"

#include <nlohmann/json.hpp>

namespace SorrelCore {

std::string_view toText(PermissionGrantStatus status)
{
    switch (status) {
    case PermissionGrantStatus::granted:
        return "granted";
    case PermissionGrantStatus::limited:
        return "limited";
    case PermissionGrantStatus::denied:
        return "denied";
    case PermissionGrantStatus::unknown:
        return "unknown";
    }
    return {};
}

template <>
std::optional<PermissionGrantStatus> fromText<PermissionGrantStatus>(std::string_view text)
{
    return caseWithText(allPermissionGrantStatuses, text);
}

void to_json(nlohmann::json &json, PermissionGrantStatus status)
{
    json = toText(status);
}

void from_json(const nlohmann::json &json, PermissionGrantStatus &status)
{
    status = enumFromJson<PermissionGrantStatus>(json);
}

} // namespace SorrelCore
