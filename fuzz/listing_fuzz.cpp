// A folder listing answer of the repository server.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "reposync/content_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = korvane::fuzz::asText(data, size);
  // The one-pass scanner takes a text only when the document parser reads it the same way.
  if (auto scanned = korvane::scanListing(text)) {
    auto reference = korvane::parseListingDocument(text);
    korvane::fuzz::require(reference.has_value(), "scanner took a listing the document parser refuses");
    korvane::fuzz::require(*scanned == *reference, "scanner and document parser read a listing differently");
  }
  auto items = korvane::parseListing(text);
  if (!items) return 0;
  // The names and paths of a listing are put into request URLs.
  for (const auto& item : *items) {
    (void)korvane::escapePath(item.Path);
    (void)korvane::escapePath(item.Name);
  }
  return 0;
}
