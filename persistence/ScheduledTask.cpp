#include "persistence/ScheduledTask.h"

#include <nlohmann/json.hpp>

namespace SorrelPersistence {

std::string_view toText(ScheduledTaskKind kind)
{
    switch (kind) {
    case ScheduledTaskKind::scan:
        return "scan";
    case ScheduledTaskKind::cleanup:
        return "cleanup";
    case ScheduledTaskKind::report:
        return "report";
    }
    return {};
}

std::string_view toText(ScheduledTaskFrequency frequency)
{
    switch (frequency) {
    case ScheduledTaskFrequency::daily:
        return "daily";
    case ScheduledTaskFrequency::weekly:
        return "weekly";
    case ScheduledTaskFrequency::monthly:
        return "monthly";
    case ScheduledTaskFrequency::onLowDiskSpace:
        return "onLowDiskSpace";
    case ScheduledTaskFrequency::onLogin:
        return "onLogin";
    case ScheduledTaskFrequency::onExternalDriveAttach:
        return "onExternalDriveAttach";
    case ScheduledTaskFrequency::beforeShutdown:
        return "beforeShutdown";
    case ScheduledTaskFrequency::manual:
        return "manual";
    }
    return {};
}

void to_json(nlohmann::json &json, ScheduledTaskKind kind)
{
    json = toText(kind);
}

void from_json(const nlohmann::json &json, ScheduledTaskKind &kind)
{
    kind = SorrelCore::enumFromJson<ScheduledTaskKind>(json);
}

void to_json(nlohmann::json &json, ScheduledTaskFrequency frequency)
{
    json = toText(frequency);
}

void from_json(const nlohmann::json &json, ScheduledTaskFrequency &frequency)
{
    frequency = SorrelCore::enumFromJson<ScheduledTaskFrequency>(json);
}

} // namespace SorrelPersistence

namespace SorrelCore {

template <>
std::optional<SorrelPersistence::ScheduledTaskKind>
fromText<SorrelPersistence::ScheduledTaskKind>(std::string_view text)
{
    return caseWithText(SorrelPersistence::allScheduledTaskKinds, text);
}

template <>
std::optional<SorrelPersistence::ScheduledTaskFrequency>
fromText<SorrelPersistence::ScheduledTaskFrequency>(std::string_view text)
{
    return caseWithText(SorrelPersistence::allScheduledTaskFrequencies, text);
}

} // namespace SorrelCore
