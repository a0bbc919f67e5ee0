// Sync of a directory app: mirrors a folder of the device's configs in the repository into the
// app's config_path, with exclusions and removal of tracked files the repository dropped.
#pragma once

#include <string_view>
#include <vector>

#include "appconfig/sync_context.h"
#include "appconfig/types.h"
#include "reposync/content_client.h"
#include "reposync/device_config.h"

namespace korvane::appconfig {

// True when one of the patterns matches the whole name (see platform/glob.h).
bool shouldExclude(std::string_view name, const std::vector<std::string>& patterns);

// Never fails as a whole: a failure of the top folder is in the result's Error.
SyncResult syncDirectoryApp(const SyncContext& ctx, const AppConfig& app,
                            const RepoCoordinates& repo, bool force);

}  // namespace korvane::appconfig
