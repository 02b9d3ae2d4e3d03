#pragma once

#include <string>
#include <vector>

namespace SorrelReports {

// One table of a report. Every cell is final text: builders format sizes, dates and
// enumeration values, renderers only arrange and escape.
struct ReportTable
{
    std::string title;                          // shown only when a report has several tables
    std::vector<std::string> columns;           // distinct names, in display order
    std::vector<std::vector<std::string>> rows; // one cell per column
    std::string summaryLine;

    friend bool operator==(const ReportTable &, const ReportTable &) = default;
};

} // namespace SorrelReports
