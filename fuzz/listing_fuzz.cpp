// A folder listing answer of the repository server.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "reposync/content_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto items = korvane::parseListing(korvane::fuzz::asText(data, size));
  if (!items) return 0;
  // The names and paths of a listing are put into request URLs.
  for (const auto& item : *items) {
    (void)korvane::escapePath(item.Path);
    (void)korvane::escapePath(item.Name);
  }
  return 0;
}
