// The "Sync Results:" report of an app sync run.
#pragma once

#include <ostream>
#include <vector>

#include "appconfig/types.h"

namespace korvane::appconfig {

// The error message that marks an app switched off in config.yaml.
inline constexpr const char* kDisabledMessage = "disabled";

void PrintSyncResults(std::ostream& out, const std::vector<SyncResult>& results);

}  // namespace korvane::appconfig
