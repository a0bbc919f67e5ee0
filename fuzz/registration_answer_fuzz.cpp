// Answers of the registration API: the onboard answer (201 body) and the verify answer
// (200 body). The first byte picks which one the rest is.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "registration/client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto body = korvane::fuzz::asText(data + 1, size - 1);
  if (data[0] & 1) {
    (void)korvane::decodeVerifyStatus(body);
  } else {
    (void)korvane::decodeOnboardResponse(body);
  }
  return 0;
}
