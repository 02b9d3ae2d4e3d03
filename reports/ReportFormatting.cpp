#include "reports/ReportFormatting.h"

#include "core/Json.h"

#include <cstdio>
#include <ctime>

namespace SorrelReports {

std::string reportDateText(SorrelCore::Timestamp time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64];
    // The locale's numeric date ("%x"), then hours and minutes.
    if (std::strftime(buffer, sizeof buffer, "%x %H:%M", &local) == 0)
        return {};
    return buffer;
}

std::string reportPathText(const std::filesystem::path &path)
{
    // A folder's path ends without a separator, except the root's.
    std::string text = SorrelCore::sanitizedUtf8(path.native());
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string joined(const std::vector<std::string> &parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

std::string countedNoun(std::int64_t count, const std::string &noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

} // namespace SorrelReports
