#pragma once

#include "core/EnumText.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace SorrelCore {

// How a report is rendered.
enum class ReportFormat { pdf, html, markdown, csv, json };

// "pdf", "html", "markdown", "csv", "json".
std::string_view toText(ReportFormat format);

template <>
std::optional<ReportFormat> fromText<ReportFormat>(std::string_view text);

void to_json(nlohmann::json &json, ReportFormat format);
void from_json(const nlohmann::json &json, ReportFormat &format);

} // namespace SorrelCore
