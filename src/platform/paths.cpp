/*
 * Lexical handling of "/"-separated paths: cleanPath normalises a path, joinPath and dirName build
 * on it, and isSafeComponent vets a single name. Nothing here touches the filesystem.
 */
#include "platform/paths.h"

#include <vector>

namespace korvane {

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  // Splits on "/"; empty pieces from "//" or a trailing "/" are skipped just like ".".
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // ".." cancels the previous real element; at the root it is dropped ("/../a" becomes "/a"),
      // but a relative path keeps leading "..", so "a/b/../../.." becomes "..".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return rooted ? "/" : ".";
  std::string out;
  out.reserve(path.size() + 1);
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0 || rooted) out.push_back('/');
    out.append(parts[k]);
  }
  return out;
}

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  // All-empty input returns "" rather than cleanPath's ".".
  if (joined.empty()) return "";
  return cleanPath(joined);
}

std::string dirName(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Keeping the final slash makes "/c.txt" give "/" rather than an empty prefix.
  return cleanPath(path.substr(0, slash + 1));
}

bool isSafeComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace korvane
