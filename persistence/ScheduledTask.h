#pragma once

#include "core/EnumText.h"
#include "core/Timestamp.h"
#include "core/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace SorrelPersistence {

// What a scheduled task runs.
enum class ScheduledTaskKind { scan, cleanup, report };

inline constexpr std::array<ScheduledTaskKind, 3> allScheduledTaskKinds{
    ScheduledTaskKind::scan, ScheduledTaskKind::cleanup, ScheduledTaskKind::report};

// When a scheduled task runs.
enum class ScheduledTaskFrequency {
    daily,
    weekly,
    monthly,
    onLowDiskSpace,
    onLogin,
    onExternalDriveAttach,
    beforeShutdown,
    manual
};

inline constexpr std::array<ScheduledTaskFrequency, 8> allScheduledTaskFrequencies{
    ScheduledTaskFrequency::daily,          ScheduledTaskFrequency::weekly,
    ScheduledTaskFrequency::monthly,        ScheduledTaskFrequency::onLowDiskSpace,
    ScheduledTaskFrequency::onLogin,        ScheduledTaskFrequency::onExternalDriveAttach,
    ScheduledTaskFrequency::beforeShutdown, ScheduledTaskFrequency::manual};

// The case names, for example "onExternalDriveAttach".
std::string_view toText(ScheduledTaskKind kind);
std::string_view toText(ScheduledTaskFrequency frequency);

// Encoded as the text value; decoding any other text throws.
void to_json(nlohmann::json &json, ScheduledTaskKind kind);
void from_json(const nlohmann::json &json, ScheduledTaskKind &kind);
void to_json(nlohmann::json &json, ScheduledTaskFrequency frequency);
void from_json(const nlohmann::json &json, ScheduledTaskFrequency &frequency);

// A standing order to run a scan, a cleanup or a report. Identity is `id`; the scheduler
// changes only `isEnabled`, `lastRunAt` and `nextRunAt`.
struct ScheduledTask
{
    SorrelCore::Uuid id;
    ScheduledTaskKind kind = ScheduledTaskKind::scan;
    std::optional<std::string> categoryID; // the task's target, read by the scheduler
    ScheduledTaskFrequency frequency = ScheduledTaskFrequency::manual;
    bool isEnabled = true;
    std::optional<SorrelCore::Timestamp> lastRunAt;
    std::optional<SorrelCore::Timestamp> nextRunAt;
};

} // namespace SorrelPersistence

namespace SorrelCore {

template <>
std::optional<SorrelPersistence::ScheduledTaskKind>
fromText<SorrelPersistence::ScheduledTaskKind>(std::string_view text);

template <>
std::optional<SorrelPersistence::ScheduledTaskFrequency>
fromText<SorrelPersistence::ScheduledTaskFrequency>(std::string_view text);

} // namespace SorrelCore
