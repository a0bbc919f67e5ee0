/*
 * Syncs a single-file app. It fetches the file from the repository's configs folder and skips it
 * when the digest equals the one recorded in the app states store, unless forced. Otherwise it
 * writes, validates and reloads the file and records the new digest. Each failing step returns at
 * once with its error wrapped, so the recorded digest only moves after a write and validation that
 * both succeeded.
 */
#include "appconfig/file_app.h"

#include "appconfig/atomic_writer.h"
#include "appconfig/state_store.h"
#include "appconfig/validate.h"
#include "platform/digest.h"
#include "platform/timefmt.h"

namespace korvane::appconfig {

SyncResult syncFileApp(const SyncContext& ctx, const AppConfig& app, const RepoCoordinates& repo,
                       bool force) {
  SyncResult result;
  result.Name = app.Name;
  ctx.out << "  [DEBUG] File app '" << app.Name << "': source_path='" << app.SourcePath
          << "', format='" << app.Format << "', config_path='" << app.ConfigPath << "'\n";

  // With neither format nor source path set, an app named nginx is fetched as configs/nginx.yaml.
  const std::string format = app.Format.empty() ? "yaml" : app.Format;
  const std::string source = app.SourcePath.empty() ? app.Name + "." + format : app.SourcePath;
  const std::string url = repoURL(repo, "raw", "configs/" + source);
  ctx.out << "  [DEBUG] Fetching remote file: " << url << '\n';

  auto content = makeAuthenticatedRequest(ctx.http, url, repo.token);
  if (!content) {
    result.Error = wrap("fetch failed", std::move(content.error()));
    return result;
  }
  const std::string digest = hashContent(*content);
  // An unchanged digest returns with Updated false and no Error, which the report shows as up to
  // date, and the stored state is not rewritten.
  if (!force && loadSyncStateForApp(ctx.settings, app.Name).ConfigHash == digest) return result;

  ctx.out << "  [DEBUG] Writing to local config_path: " << app.ConfigPath << '\n';
  if (auto st = atomicWriteConfig(app, *content); !st) {
    result.Error = wrap("write failed", std::move(st.error()));
    return result;
  }
  if (!app.Validator.empty()) {
    if (auto st = validateConfig(app.Validator, app.ConfigPath); !st) {
      result.Error = wrap("validation failed", std::move(st.error()));
      return result;
    }
  }
  if (!app.ReloadCommand.empty()) {
    if (auto st = executeReload(app.ReloadCommand); !st)
      ctx.out << "  Warning: reload failed for " << app.Name << ": " << st.error().message << '\n';
  }
  result.Updated = true;
  result.FileCount = 1;
  ctx.out << "  [DEBUG] File written successfully (" << content->size() << " bytes)\n";

  AppState state;
  state.ConfigHash = digest;
  state.SyncedAt = rfc3339Now();
  (void)saveAppStateForApp(ctx.settings, app.Name, state);  // a failed save is not reported
  return result;
}

}  // namespace korvane::appconfig
