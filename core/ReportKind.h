#pragma once

#include "core/EnumText.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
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

// Every kind, in declaration order.
inline constexpr std::array<ReportKind, 10> allReportKinds{
    ReportKind::storage,        ReportKind::cleanup,   ReportKind::duplicate,
    ReportKind::photoCleanup,   ReportKind::security,  ReportKind::malwareScan,
    ReportKind::vulnerability,  ReportKind::appUpdate, ReportKind::scheduledMaintenance,
    ReportKind::permissionAudit};

// The case name: "storage", "cleanup", …, "permissionAudit".
std::string_view toText(ReportKind kind);

// Exact and case-sensitive: "ScheduledMaintenance" names no kind.
template <>
std::optional<ReportKind> fromText<ReportKind>(std::string_view text);

void to_json(nlohmann::json &json, ReportKind kind);
void from_json(const nlohmann::json &json, ReportKind &kind);

} // namespace SorrelCore
