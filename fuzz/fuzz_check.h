// Shared by the fuzz targets: a property check that stops the run (so the fuzzer keeps the
// input as a crash) with a message naming the property.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace korvane::fuzz {

inline void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

inline std::string_view asText(const unsigned char* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// For a store file: when `text` decodes, its encoded form decodes again and encodes the same
// (the first encoding may differ from `text`: letter case of keys, replaced invalid UTF-8).
template <class Decode, class Encode>
void requireStableEncoding(std::string_view text, Decode decode, Encode encode, const char* what) {
  auto decoded = decode(text);
  if (!decoded) return;
  const std::string encoded = encode(*decoded);
  auto again = decode(encoded);
  require(again.has_value(), what);
  require(encode(*again) == encoded, what);
}

}  // namespace korvane::fuzz
