#include "core/ReportFormat.h"

#include <nlohmann/json.hpp>

namespace SorrelCore {

namespace {

// The model keeps no public list of formats; this one only serves the parsing.
constexpr std::array<ReportFormat, 5> reportFormats{ReportFormat::pdf, ReportFormat::html,
                                                    ReportFormat::markdown, ReportFormat::csv,
                                                    ReportFormat::json};

} // namespace

std::string_view toText(ReportFormat format)
{
    switch (format) {
    case ReportFormat::pdf:
        return "pdf";
    case ReportFormat::html:
        return "html";
    case ReportFormat::markdown:
        return "markdown";
    case ReportFormat::csv:
        return "csv";
    case ReportFormat::json:
        return "json";
    }
    return {};
}

template <>
std::optional<ReportFormat> fromText<ReportFormat>(std::string_view text)
{
    return caseWithText(reportFormats, text);
}

void to_json(nlohmann::json &json, ReportFormat format)
{
    json = toText(format);
}

void from_json(const nlohmann::json &json, ReportFormat &format)
{
    format = enumFromJson<ReportFormat>(json);
}

} // namespace SorrelCore
