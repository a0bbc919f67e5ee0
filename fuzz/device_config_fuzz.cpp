// config.yaml from the repository: parsing never fails hard, and the apps list of a parsed
// file prints as JSON that reads back.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "platform/json.h"
#include "reposync/device_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using korvane::fuzz::require;
  auto config = korvane::parseDeviceConfig(korvane::fuzz::asText(data, size));
  if (!config) return 0;
  require(korvane::json::parse(korvane::appsToJSON(*config)).has_value(),
          "app list JSON of a parsed config.yaml is valid JSON");
  return 0;
}
