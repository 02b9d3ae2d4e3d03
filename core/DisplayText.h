#pragma once

#include "core/Timestamp.h"

#include <cstdint>
#include <functional>
#include <string>

namespace SorrelCore {

// A byte count as Sorrel shows it everywhere (scan reasons, screens): decimal units
// (1 KB = 1,000 bytes); "Zero KB" for 0; "N bytes" below 1,000; whole kilobytes; megabytes
// with one decimal and larger units with two, trailing zeros dropped; the decimal point of the
// current C locale. 4,096 → "4 KB", 100,003,840 → "100 MB", 1,500,000,000 → "1.5 GB".
std::string byteCountText(std::int64_t bytes);

// The time in the local time zone written by strftime's `format`, in the current C locale;
// empty when the text would be empty or longer than 63 bytes.
std::string localTimeText(Timestamp time, const char *format);

// A date with day, abbreviated month name and year in the local time zone and the current
// C locale's month names, without a time: "17 Dec 2026".
std::string abbreviatedDateText(Timestamp time);

// How an engine writes a date that the user reads (a scan item's reason, a report's dates). The
// application gives its engines one that follows the user's locale, as its screens do; without
// one they write the C library's dates. Callable from any thread.
using DateFormatter = std::function<std::string(Timestamp)>;

} // namespace SorrelCore
