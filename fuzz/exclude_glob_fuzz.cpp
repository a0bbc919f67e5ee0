// The exclude patterns of a directory app (config.yaml, from the repository) against file
// names from a listing. Input: pattern, a NUL byte, name. Matching must end quickly for any
// pattern (the fuzzer's time limit catches runaway backtracking), and a pattern without
// special characters matches exactly the name it spells.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "platform/glob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = korvane::fuzz::asText(data, size);
  const size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return 0;
  const std::string_view pattern = input.substr(0, nul), name = input.substr(nul + 1);
  const bool matched = korvane::globMatch(pattern, name);
  if (pattern.find_first_of("*?[\\") == std::string_view::npos)
    korvane::fuzz::require(matched == (pattern == name), "a plain pattern matches only itself");
  return 0;
}
