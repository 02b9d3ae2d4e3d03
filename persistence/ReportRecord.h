#pragma once

#include "core/ReportFormat.h"
#include "core/ReportKind.h"
#include "core/Timestamp.h"
#include "core/Uuid.h"

#include <optional>
#include <string>

namespace SorrelPersistence {

// One report file the application wrote. Identity is `id`.
struct ReportRecord
{
    SorrelCore::Uuid id;
    SorrelCore::ReportKind kind = SorrelCore::ReportKind::scheduledMaintenance;
    SorrelCore::ReportFormat format = SorrelCore::ReportFormat::json;
    SorrelCore::Timestamp generatedAt;
    std::optional<std::string> filePath;       // the path text of the written file
    std::optional<SorrelCore::Uuid> scanRunID; // the scan run the report covers

    friend bool operator==(const ReportRecord &, const ReportRecord &) = default;
};

} // namespace SorrelPersistence
