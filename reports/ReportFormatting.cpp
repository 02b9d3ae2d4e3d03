#include "reports/ReportFormatting.h"

#include "core/Json.h"

#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace SorrelReports {

std::string reportByteCount(std::int64_t bytes)
{
    if (bytes == 0)
        return "Zero KB";
    const bool negative = bytes < 0;
    const double magnitude = std::fabs(static_cast<double>(bytes));
    const std::string sign = negative ? "-" : "";
    if (magnitude < 1000)
        return sign + std::to_string(static_cast<std::int64_t>(magnitude)) +
               (magnitude == 1 ? " byte" : " bytes");

    // KB without decimals, MB with one, larger units with two; a value that rounds up to
    // 1,000 moves to the next unit.
    static constexpr std::array<const char *, 6> units = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static constexpr std::array<int, 6> decimals = {0, 1, 2, 2, 2, 2};
    double value = magnitude / 1000;
    std::size_t unit = 0;
    while (unit + 1 < units.size()) {
        const double scale = std::pow(10.0, decimals[unit]);
        if (std::round(value * scale) / scale < 1000)
            break;
        value /= 1000;
        ++unit;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals[unit], value);
    std::string number = buffer;
    // Trailing zeros of the fraction say nothing: "1.50 GB" reads "1.5 GB", "2.0 MB" "2 MB".
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0')
            number.pop_back();
        if (number.back() == '.')
            number.pop_back();
    }
    // The decimal point of the user's locale (the C locale's "." until the application sets one).
    if (const auto dot = number.find('.'); dot != std::string::npos)
        number.replace(dot, 1, localeconv()->decimal_point);
    return sign + number + " " + units[unit];
}

std::string reportDateText(SorrelCore::Timestamp time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &local);
    return buffer;
}

std::string reportPathText(const std::filesystem::path &path)
{
    return SorrelCore::sanitizedUtf8(path.native());
}

std::string countedNoun(std::int64_t count, const std::string &noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

} // namespace SorrelReports
