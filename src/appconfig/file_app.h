// Sync of a single-file app: fetch, install when its digest changed, validate, reload, record.
#pragma once

#include "appconfig/sync_context.h"
#include "appconfig/types.h"
#include "reposync/content_client.h"
#include "reposync/device_config.h"

namespace korvane::appconfig {

// Never fails as a whole: a fetch, write or validation failure is in the result's Error.
SyncResult syncFileApp(const SyncContext& ctx, const AppConfig& app, const RepoCoordinates& repo,
                       bool force);

}  // namespace korvane::appconfig
