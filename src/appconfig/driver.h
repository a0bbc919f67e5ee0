// The app sync driver: every app of config.yaml in list order, each through its own routine.
#pragma once

#include <vector>

#include "appconfig/sync_context.h"
#include "appconfig/types.h"
#include "reposync/content_client.h"
#include "reposync/device_config.h"

namespace korvane::appconfig {

// The kind word shown for an app: "directory" or "file".
inline const char* kindWord(const AppConfig& app) { return app.IsDirectory() ? "directory" : "file"; }

// One result per entry of config.Apps, in order, switched-off apps included (Error
// "disabled"). Never fails as a whole and prints nothing itself.
std::vector<SyncResult> SyncApps(const SyncContext& ctx, const DeviceConfig& config,
                                 const RepoCoordinates& repo, bool force);

}  // namespace korvane::appconfig
