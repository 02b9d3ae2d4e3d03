#include "platform/DesktopSettings.h"

#include <chrono>
#include <cstdlib>

namespace SorrelPlatform {

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

bool decideReducedMotion(std::optional<std::string_view> overrideText, const ToolRunner &runner)
{
    if (overrideText == "1")
        return true;
    const ProcessResult result =
        runner("/usr/bin/gsettings", {"get", "org.gnome.desktop.interface", "enable-animations"},
               ProcessOptions{.capture = OutputCapture::standardOutputOnly,
                              .timeout = std::chrono::milliseconds(200)});
    return result.status == 0 && trimmed(result.output) == "false";
}

bool readReducedMotion(const ToolRunner &runner)
{
    std::optional<std::string_view> overrideText;
    if (const char *text = std::getenv("SORREL_REDUCE_MOTION"))
        overrideText = text;
    return decideReducedMotion(overrideText, runner);
}

} // namespace SorrelPlatform
