#include "core/ReportKind.h"

#include <nlohmann/json.hpp>

namespace SorrelCore {

std::string_view toText(ReportKind kind)
{
    switch (kind) {
    case ReportKind::storage:
        return "storage";
    case ReportKind::cleanup:
        return "cleanup";
    case ReportKind::duplicate:
        return "duplicate";
    case ReportKind::photoCleanup:
        return "photoCleanup";
    case ReportKind::security:
        return "security";
    case ReportKind::malwareScan:
        return "malwareScan";
    case ReportKind::vulnerability:
        return "vulnerability";
    case ReportKind::appUpdate:
        return "appUpdate";
    case ReportKind::scheduledMaintenance:
        return "scheduledMaintenance";
    case ReportKind::permissionAudit:
        return "permissionAudit";
    }
    return {};
}

template <>
std::optional<ReportKind> fromText<ReportKind>(std::string_view text)
{
    return caseWithText(allReportKinds, text);
}

void to_json(nlohmann::json &json, ReportKind kind)
{
    json = toText(kind);
}

void from_json(const nlohmann::json &json, ReportKind &kind)
{
    kind = enumFromJson<ReportKind>(json);
}

} // namespace SorrelCore
