#include "core/DisplayText.h"

#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace SorrelCore {

std::string byteCountText(std::int64_t bytes)
{
    if (bytes == 0)
        return "Zero KB";
    const std::string sign = bytes < 0 ? "-" : "";
    const double magnitude = std::fabs(static_cast<double>(bytes));
    if (magnitude < 1000)
        return sign + std::to_string(static_cast<std::int64_t>(magnitude)) +
               (magnitude == 1 ? " byte" : " bytes");

    // A value that rounds up to 1,000 of one unit is written in the next.
    static constexpr std::array<const char *, 6> units{"KB", "MB", "GB", "TB", "PB", "EB"};
    static constexpr std::array<int, 6> decimals{0, 1, 2, 2, 2, 2};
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
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0')
            number.pop_back();
        if (number.back() == '.')
            number.pop_back();
    }
    if (const auto dot = number.find('.'); dot != std::string::npos)
        number.replace(dot, 1, std::localeconv()->decimal_point);
    return sign + number + " " + units[unit];
}

std::string localTimeText(Timestamp time, const char *format)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64];
    if (std::strftime(buffer, sizeof buffer, format, &local) == 0)
        return {};
    return buffer;
}

std::string abbreviatedDateText(Timestamp time)
{
    // The day without its leading zero: "7 Dec 2026".
    const std::string text = localTimeText(time, "%d %b %Y");
    return text.starts_with('0') ? text.substr(1) : text;
}

} // namespace SorrelCore
