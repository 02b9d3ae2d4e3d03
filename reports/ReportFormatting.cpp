#include "reports/ReportFormatting.h"

#include "core/DisplayText.h"
#include "core/Json.h"

namespace SorrelReports {

std::string reportDateText(SorrelCore::Timestamp time)
{
    // The locale's numeric date ("%x"), then hours and minutes.
    return SorrelCore::localTimeText(time, "%x %H:%M");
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
