#include "platform/KeyedText.h"

namespace SorrelPlatform {

std::optional<KeyedText> readKeyedText(std::string_view text, std::string_view header,
                                       std::string_view lastKey)
{
    if (!text.starts_with(header) || text.substr(header.size(), 1) != "\n")
        return std::nullopt;
    text.remove_prefix(header.size() + 1);
    KeyedText keyed;
    while (!(text.starts_with(lastKey) && text.substr(lastKey.size(), 1) == " ")) {
        const std::size_t end = text.find('\n');
        const std::size_t space = text.find(' ');
        if (end == std::string_view::npos || space == std::string_view::npos || space > end)
            return std::nullopt;
        keyed.lines.push_back({text.substr(0, space), text.substr(space + 1, end - space - 1)});
        text.remove_prefix(end + 1);
    }
    keyed.last = text.substr(lastKey.size() + 1);
    if (keyed.last.empty() || keyed.last.find('\0') != std::string_view::npos)
        return std::nullopt;
    return keyed;
}

} // namespace SorrelPlatform
