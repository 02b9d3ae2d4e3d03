#pragma once

#include "reports/ReportTable.h"

#include <string>
#include <string_view>
#include <vector>

namespace SorrelReports {

// The text renderers. Each returns UTF-8 bytes without a byte-order mark, keeps no state and
// never fails; text that is not valid UTF-8 has its bad bytes replaced.

// One line of HTML markup; "&", "<" and ">" escaped.
std::string renderHTML(std::string_view title, const std::vector<ReportTable> &tables);

// Markdown lines joined with line feeds; "|" inside a cell written as "\|".
std::string renderMarkdown(std::string_view title, const std::vector<ReportTable> &tables);

// CSV lines joined with CRLF, without the report title or summaries; zero bytes for no tables.
// A column name or cell that starts with "=", "+", "-", "@", a tab or a carriage return is
// written with a leading "'", so that a spreadsheet shows it as text and never runs it as a
// formula.
std::string renderCSV(const std::vector<ReportTable> &tables);

// Pretty-printed JSON with sorted keys, " : " after each key and "/" written as "\/".
std::string renderJSON(std::string_view title, const std::vector<ReportTable> &tables);

} // namespace SorrelReports
