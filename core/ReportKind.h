#pragma once

#include "core/EnumText.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace SorrelCore {

// What a report is about. The text values are what the report records store and what report
// file names are built from.
enum class ReportKind {
    storage,
    cleanup,
    duplicate,
    photoCleanup,
    security,
    malwareScan,
    vulnerability,
    appUpdate,
    scheduledMaintenance,
    permissionAudit
};

// The case name: "storage", "cleanup", …, "permissionAudit".
std::string_view toText(ReportKind kind);

// Exact and case-sensitive: "ScheduledMaintenance" names no kind.
template <>
std::optional<ReportKind> fromText<ReportKind>(std::string_view text);

void to_json(nlohmann::json &json, ReportKind kind);
void from_json(const nlohmann::json &json, ReportKind &kind);

} // namespace SorrelCore
