#pragma once

#include <string>
#include <string_view>

namespace SorrelSecurity {

// Text rules shared by the security engines for what tools print and files hold.

// The bytes as text when they are valid UTF-8, else the empty text.
std::string utf8OrEmpty(std::string bytes);

// True when `bytes` is valid UTF-8.
bool isValidUtf8(std::string_view bytes);

// The text without white space and line breaks (ASCII and Unicode) at either end.
std::string trimmedWhitespaceAndNewlines(std::string_view text);

// The text without horizontal white space (spaces, tabs and the other Unicode space
// separators; not line breaks) at either end.
std::string trimmedHorizontalWhitespace(std::string_view text);

// A path text without slashes at its end ("/a/b/" gives "/a/b"; "/" stays "/"), the form in
// which findings name a folder.
std::string withoutTrailingSlashes(std::string_view path);

// The last component of a path text, trailing slashes ignored ("/a/b/" gives "b"; "/" gives
// "/").
std::string lastPathComponent(std::string_view path);

} // namespace SorrelSecurity
