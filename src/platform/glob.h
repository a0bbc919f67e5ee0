// Shell-style matching of one file name against a pattern (used for exclusion lists).
//
// "*" matches any run of characters, "?" any one character, "[...]" one character of a class
// (ranges written "a-z", a leading "^" negates), "\" makes the next character literal; every
// other character matches itself, case counts. Characters are Unicode code points of UTF-8
// text; a byte that is not valid UTF-8 is a character of its own that only matches itself.
// A malformed pattern (unclosed or empty class, a dangling "-" or "\") matches nothing.
#pragma once

#include <string_view>

namespace korvane {

bool globMatch(std::string_view pattern, std::string_view name);

}  // namespace korvane
