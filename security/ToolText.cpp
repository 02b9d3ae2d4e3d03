#include "security/ToolText.h"

#include "core/Json.h"

#include <array>

namespace SorrelSecurity {
namespace {

// The space separators of Unicode beyond ASCII, in UTF-8.
constexpr std::array<std::string_view, 17> unicodeSpaces{
    "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000", "\u0085"};
// Line breaks beyond ASCII: the line and paragraph separators.
constexpr std::array<std::string_view, 2> unicodeLineBreaks{"\u2028", "\u2029"};

// The length of the white space that `text` begins (front) or ends (back) with, or 0.
std::size_t whitespaceAt(std::string_view text, bool front, bool newlines)
{
    if (text.empty())
        return 0;
    const char c = front ? text.front() : text.back();
    if (c == ' ' || c == '\t')
        return 1;
    if (newlines && (c == '\n' || c == '\r' || c == '\v' || c == '\f'))
        return 1;
    const auto matches = [&](std::string_view sequence) {
        return front ? text.starts_with(sequence) : text.ends_with(sequence);
    };
    for (std::size_t i = 0; i < unicodeSpaces.size(); ++i) {
        // U+0085 (next line) is a line break, not a space.
        const bool isLineBreak = unicodeSpaces[i] == "\u0085";
        if ((newlines || !isLineBreak) && matches(unicodeSpaces[i]))
            return unicodeSpaces[i].size();
    }
    if (newlines) {
        for (const auto sequence : unicodeLineBreaks) {
            if (matches(sequence))
                return sequence.size();
        }
    }
    return 0;
}

std::string trimmed(std::string_view text, bool newlines)
{
    while (const std::size_t n = whitespaceAt(text, true, newlines))
        text.remove_prefix(n);
    while (const std::size_t n = whitespaceAt(text, false, newlines))
        text.remove_suffix(n);
    return std::string(text);
}

} // namespace

bool isValidUtf8(std::string_view bytes)
{
    return SorrelCore::sanitizedUtf8(bytes) == bytes;
}

std::string utf8OrEmpty(std::string bytes)
{
    return isValidUtf8(bytes) ? std::move(bytes) : std::string();
}

std::string trimmedWhitespaceAndNewlines(std::string_view text)
{
    return trimmed(text, true);
}

std::string trimmedHorizontalWhitespace(std::string_view text)
{
    return trimmed(text, false);
}

std::string withoutTrailingSlashes(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return std::string(path);
}

std::string lastPathComponent(std::string_view path)
{
    const std::string folder = withoutTrailingSlashes(path);
    if (folder == "/")
        return folder;
    const auto slash = folder.rfind('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

} // namespace SorrelSecurity
