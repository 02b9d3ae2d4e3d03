#pragma once

#include "core/MalwareFinding.h"
#include "core/PermissionAuditReport.h"
#include "core/ReportFormat.h"
#include "core/ReportKind.h"
#include "core/ScanRun.h"
#include "core/SecurityFinding.h"

#include <optional>
#include <string>
#include <vector>

namespace SorrelCore {

// Renders report contents. Each operation blocks and returns the rendered report as bytes (in
// a std::string) in the given format; each may throw when rendering fails. None reports
// progress. The caller writes the bytes to a file and records the report.
class ReportGenerator
{
public:
    virtual ~ReportGenerator() = default;

    virtual std::string scanSummary(const ScanRun &run, ReportFormat format) const = 0;
    virtual std::string securityReport(const std::vector<SecurityFinding> &findings,
                                       ReportFormat format) const = 0;
    virtual std::string malwareReport(const std::vector<MalwareFinding> &findings,
                                      ReportFormat format) const = 0;
    virtual std::string permissionAudit(const PermissionAuditReport &report,
                                        ReportFormat format) const = 0;
    virtual std::string scheduledMaintenance(const std::optional<ScanRun> &run,
                                             const std::vector<SecurityFinding> &security,
                                             const std::vector<MalwareFinding> &malware,
                                             ReportFormat format) const = 0;
};

// An inert generator: every operation returns no bytes and never throws. Nothing in the
// application installs it; it stands in where a generator is needed and none is wanted.
class StubReportGenerator final : public ReportGenerator
{
public:
    std::string scanSummary(const ScanRun &, ReportFormat) const override { return {}; }
    std::string securityReport(const std::vector<SecurityFinding> &, ReportFormat) const override
    {
        return {};
    }
    std::string malwareReport(const std::vector<MalwareFinding> &, ReportFormat) const override
    {
        return {};
    }
    std::string permissionAudit(const PermissionAuditReport &, ReportFormat) const override
    {
        return {};
    }
    std::string scheduledMaintenance(const std::optional<ScanRun> &,
                                     const std::vector<SecurityFinding> &,
                                     const std::vector<MalwareFinding> &,
                                     ReportFormat) const override
    {
        return {};
    }
};

} // namespace SorrelCore
