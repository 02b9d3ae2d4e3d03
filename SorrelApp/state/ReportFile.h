#pragma once

#include "core/ReportFormat.h"
#include "core/ReportKind.h"
#include "core/Uuid.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace SorrelApp {

// The folder of the report files: "Reports" in Sorrel's folder under the application-support
// folder. Not created here.
std::filesystem::path reportsDirectory();

// The extension of a report file: the format's text ("markdown", never "md").
std::string_view reportFileExtension(SorrelCore::ReportFormat format);

// A report file's name: the kind's text, "-", the first 8 characters of `token`'s upper-case
// text, ".", the format's extension; for example "security-0A1B2C3D.json". Built from the
// enumerations and hexadecimal digits only, so no outside text ever reaches a path.
std::string reportFileName(SorrelCore::ReportKind kind, SorrelCore::ReportFormat format,
                           const SorrelCore::Uuid &token);

// What writing a report file gave: the file, or the system's reason why there is none.
struct ReportFileOutcome
{
    std::optional<std::filesystem::path> file;
    std::optional<std::string> failureReason;

    friend bool operator==(const ReportFileOutcome &, const ReportFileOutcome &) = default;
};

// Writes `bytes` as a new report file of that kind and format in `folder` (a fresh random name,
// see reportFileName), creating the folder when missing. Reports name the user's files and
// security findings, so the folder is made 0700 and the file 0600. On failure nothing is left
// behind. Blocks; any thread.
ReportFileOutcome writeReportFile(const std::filesystem::path &folder, SorrelCore::ReportKind kind,
                                  SorrelCore::ReportFormat format, std::string_view bytes);

} // namespace SorrelApp
