// app-states.json as found on disk: decoding never fails hard, and decoded states survive
// their own encoding.
#include <cstddef>
#include <cstdint>

#include "appconfig/state_store.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korvane::fuzz::requireStableEncoding(
      korvane::fuzz::asText(data, size),
      [](std::string_view t) { return korvane::appconfig::decodeAppStates(t); },
      [](const auto& v) { return korvane::appconfig::encodeAppStates(v); },
      "app states encoding is stable");
  return 0;
}
