// Records shared by the app configuration sync.
#pragma once

#include <optional>
#include <string>

#include "platform/error.h"

namespace korvane::appconfig {

struct SyncResult {
  std::string Name;
  bool Updated = false;
  int FileCount = 0;
  std::optional<korvane::Error> Error;  // "disabled" for a switched-off app
};

}  // namespace korvane::appconfig
