// device.json as found on disk: decoding never fails hard, and a decoded record survives its
// own encoding.
#include <cstddef>
#include <cstdint>

#include "device/config.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korvane::fuzz::requireStableEncoding(
      korvane::fuzz::asText(data, size),
      [](std::string_view t) { return korvane::decodeConfig(t); },
      [](const auto& v) { return korvane::encodeConfig(v); },
      "device record encoding is stable");
  return 0;
}
