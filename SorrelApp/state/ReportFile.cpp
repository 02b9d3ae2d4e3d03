/*
 * Names and writes report files. writeReportFile makes the folder, builds a name from a new token
 * and writes the bytes, stopping at the first step that fails.
 */
#include "SorrelApp/state/ReportFile.h"

#include "platform/Paths.h"
#include "platform/PrivateFile.h"

namespace SorrelApp {

std::filesystem::path reportsDirectory()
{
    return SorrelPlatform::sorrelSupportDirectory() / "Reports";
}

std::string_view reportFileExtension(SorrelCore::ReportFormat format)
{
    return toText(format);
}

std::string reportFileName(SorrelCore::ReportKind kind, SorrelCore::ReportFormat format,
                           const SorrelCore::Uuid &token)
{
    std::string name(toText(kind));
    name += '-';
    name += token.toText().substr(0, 8);
    name += '.';
    name += reportFileExtension(format);
    return name;
}

ReportFileOutcome writeReportFile(const std::filesystem::path &folder, SorrelCore::ReportKind kind,
                                  SorrelCore::ReportFormat format, std::string_view bytes)
{
    // The helper returns a reason only on failure, so a value here means there is no folder to
    // write into.
    if (auto failure = SorrelPlatform::createPrivateFolder(folder))
        return {.file = std::nullopt, .failureReason = std::move(failure)};
    const auto file = folder / reportFileName(kind, format, SorrelCore::Uuid::generate());
    if (auto failure = SorrelPlatform::writePrivateFile(file, bytes))
        return {.file = std::nullopt, .failureReason = std::move(failure)};
    // Each return sets exactly one of the two fields, so callers can test either one.
    return {.file = file, .failureReason = std::nullopt};
}

} // namespace SorrelApp
