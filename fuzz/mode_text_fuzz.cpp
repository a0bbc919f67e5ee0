// The "mode" text of an application entry: always permission bits, never more.
#include <cstddef>
#include <cstdint>

#include "appconfig/atomic_writer.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const mode_t mode = korvane::appconfig::parseMode(korvane::fuzz::asText(data, size));
  korvane::fuzz::require((mode & ~mode_t{0777}) == 0, "a parsed mode holds permission bits only");
  return 0;
}
