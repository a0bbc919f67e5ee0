// .korvane-hashes.json as found in an app's folder (written by us, but the folder belongs to
// the application): anything reads as some map, and a read map survives its own encoding.
#include <cstddef>
#include <cstdint>

#include "appconfig/state_store.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using korvane::fuzz::require;
  namespace ac = korvane::appconfig;
  const ac::FileHashes hashes = ac::decodeFileHashes(korvane::fuzz::asText(data, size));
  const std::string encoded = ac::encodeFileHashes(hashes);
  require(ac::encodeFileHashes(ac::decodeFileHashes(encoded)) == encoded,
          "hashes file encoding is stable");
  require(hashes.empty() || !ac::decodeFileHashes(encoded).empty(),
          "an encoded non-empty hashes map reads back non-empty");
  return 0;
}
