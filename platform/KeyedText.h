#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace SorrelPlatform {

// The small notes Sorrel keeps beside its folders (a move's journal, an item's description, a
// restore's staging folder): a header line, "key value" lines, and last one key whose value runs
// to the end of the text, so that a path's bytes need no quoting.
struct KeyedLine
{
    std::string_view key;
    std::string_view value;
};

struct KeyedText
{
    std::vector<KeyedLine> lines;
    std::string_view last; // the value of the last key
};

// The lines of `text` (views into it): nullopt unless it begins with the line `header`, every
// line before the last key has a key, a space and a line feed, and the last key ("<lastKey> ")
// comes with a value that is not empty and holds no NUL byte.
std::optional<KeyedText> readKeyedText(std::string_view text, std::string_view header,
                                       std::string_view lastKey);

// `text` as a whole decimal number of the type (no sign for unsigned types, nothing before or
// after); false otherwise.
template <typename Number>
bool readWholeNumber(std::string_view text, Number &number)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

// `text` as two whole numbers with one space between them ("<device> <inode>").
template <typename First, typename Second>
bool readNumberPair(std::string_view text, First &first, Second &second)
{
    const std::size_t space = text.find(' ');
    return space != std::string_view::npos && readWholeNumber(text.substr(0, space), first) &&
           readWholeNumber(text.substr(space + 1), second);
}

} // namespace SorrelPlatform
