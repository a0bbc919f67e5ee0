// Path joining and cleaning with the platform's rules ("/" separators, lexical cleaning).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace korvane {

// Lexical clean: collapses "//", removes "." elements, resolves ".." against the preceding
// element, drops a trailing "/". "" -> ".", "/.." -> "/", "a/.." -> ".".
std::string cleanPath(std::string_view path);

// Joins the non-empty parts with "/" and cleans the result; all parts empty -> "".
std::string joinPath(std::initializer_list<std::string_view> parts);
inline std::string joinPath(std::string_view a, std::string_view b) { return joinPath({a, b}); }

// Everything before the last "/" (cleaned); "." when there is none.
std::string dirName(std::string_view path);

// True when name is usable as one path component: not empty, not "." or "..", no "/", no NUL.
bool isSafeComponent(std::string_view name);

}  // namespace korvane
