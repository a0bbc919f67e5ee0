/*
 * Builds one sync result per app of the device config, in list order, sending each enabled app to
 * the directory or file routine and marking switched-off ones without syncing them.
 */
#include "appconfig/driver.h"

#include "appconfig/directory_app.h"
#include "appconfig/file_app.h"
#include "appconfig/report.h"

namespace korvane::appconfig {

std::vector<SyncResult> SyncApps(const SyncContext& ctx, const DeviceConfig& config,
                                 const RepoCoordinates& repo, bool force) {
  std::vector<SyncResult> results;
  if (!config.Apps) return results;
  for (const auto& app : *config.Apps) {
    if (!app.IsEnabled()) {
      SyncResult off;
      off.Name = app.Name;
      // The report matches this exact message and prints it as skipped rather than as a failure.
      off.Error = korvane::Error(kDisabledMessage);
      results.push_back(std::move(off));
    } else if (app.IsDirectory()) {
      results.push_back(syncDirectoryApp(ctx, app, repo, force));
    } else {
      results.push_back(syncFileApp(ctx, app, repo, force));
    }
  }
  return results;
}

}  // namespace korvane::appconfig
