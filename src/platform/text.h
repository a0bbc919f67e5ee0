// Text formatting helpers for the program's byte-exact messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// %q of a text: double quotes, backslash escapes for '"', '\\', control characters and
// invalid UTF-8 (\a \b \f \n \r \t \v, \xNN, \u00NN style as the usual Go-like quoting);
// printable Unicode is kept as it is.
std::string quote(std::string_view s);

// %q of a single character: single quotes ('x', '\'' , '\n').
std::string quoteRune(char32_t c);

// %#q of a list of words: "[" + words joined by " " + "]", each word in back quotes, or
// quoted with quote() when it holds a back quote or a control character.
std::string quoteWords(const std::vector<std::string>& words);

// Decodes the UTF-8 sequence at the start of `s` (non-empty). Gives the code point and its
// length in bytes; an invalid or truncated sequence gives kBadRune and length 1.
inline constexpr char32_t kBadRune = 0xFFFD;
struct Rune {
  char32_t value;
  size_t size;
  bool valid;
};
Rune decodeRune(std::string_view s);

// Appends the UTF-8 form of code point `c`.
void appendUTF8(std::string& out, char32_t c);

// Number of Unicode code points in UTF-8 text (invalid bytes count one each).
size_t codePoints(std::string_view s);

// %-Ns: s padded on the right with spaces to `width` code points; never cut.
std::string padRight(std::string_view s, size_t width);

// Splits at runs of white space (space, \t, \n, \v, \f, \r); no quoting.
std::vector<std::string> splitFields(std::string_view s);

}  // namespace korvane
