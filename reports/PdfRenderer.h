#pragma once

#include "reports/ReportTable.h"

#include <string>
#include <string_view>
#include <vector>

namespace SorrelReports {

// A plain-text PDF on US-Letter pages: the title in bold, then one line per table line, as many
// pages as the lines need. Zero bytes when the PDF cannot be made. Needs a QGuiApplication
// (fonts); may run on any thread.
std::string renderPDF(std::string_view title, const std::vector<ReportTable> &tables);

// Draws the title (first page only) and the lines, top to bottom: first baseline 714, then
// every 16 points, a new page (first baseline 744) when a baseline would fall below 64.
// Fonts are embedded directly when a TrueType sans-serif font is found, else the lines are
// painted through Qt's PDF engine (drawPDFLinesPainted), which is slower.
std::string drawPDFLines(std::string_view title, const std::vector<std::string> &lines);
std::string drawPDFLinesPainted(std::string_view title, const std::vector<std::string> &lines);

} // namespace SorrelReports
