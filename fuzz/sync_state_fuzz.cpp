// .sync-state.json as found on disk: decoding never fails hard, and a decoded state survives
// its own encoding.
#include <cstddef>
#include <cstdint>

#include "reposync/sync_state.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korvane::fuzz::requireStableEncoding(
      korvane::fuzz::asText(data, size),
      [](std::string_view t) { return korvane::decodeSyncState(t); },
      [](const auto& v) { return korvane::encodeSyncState(v); },
      "sync state encoding is stable");
  return 0;
}
