// Shared first step of the commands that talk to the repository: the device record, which must
// hold a token.
#pragma once

#include <string>

#include "device/config.h"
#include "settings.h"

namespace korvane {

// The record, or the store's error unchanged, or `notOnboarded` when there is no record or
// its token is empty.
inline Result<Config> loadOnboardedRecord(const Settings& settings, const char* notOnboarded) {
  auto record = loadConfig(settings);
  if (!record) return std::unexpected(std::move(record.error()));
  if (!*record || (*record)->Token.empty()) return fail(notOnboarded);
  return std::move(**record);
}

}  // namespace korvane
