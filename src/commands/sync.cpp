#include "appconfig/driver.h"
#include "appconfig/report.h"
#include "cli/command.h"
#include "commands/handlers.h"
#include "commands/onboarded.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/timefmt.h"
#include "reposync/device_config.h"
#include "reposync/skills.h"
#include "reposync/sync_state.h"

namespace korvane {
namespace {

// The installed config.yaml, or none (missing, or unreadable with a warning printed).
std::optional<DeviceConfig> loadInstalledConfig(const Settings& settings, std::ostream& out) {
  auto config = loadDeviceConfig(settings);
  if (!config) {
    out << "  Warning: failed to load config.yaml: " << config.error().message << '\n';
    return std::nullopt;
  }
  return std::move(*config);
}

// The config phase: installs the repository's config.yaml when its digest differs from the
// recorded one (or when forced). True when it was installed.
Result<bool> syncDeviceConfig(Context& ctx, const RepoCoordinates& repo, SyncState& state,
                              bool force) {
  ctx.out << "  Syncing configuration for " << repo.deviceID << "...\n";
  auto content = makeGiteaRequest(ctx.http, repoURL(repo, "raw", "config.yaml"), repo.token);
  if (!content) return failWrap("failed to fetch config", std::move(content.error()));

  // Only the recorded digest counts: a locally edited or removed file is left as it is.
  const std::string digest = hashContent(*content);
  if (digest == state.ConfigHash && !force) {
    ctx.out << "  Config is up to date, skipping...\n";
    return false;
  }
  auto st = replaceFile(joinPath(ctx.settings.localPath, "config.yaml"), *content,
                        kContentFileMode);
  if (!st) {
    return failWrap(st.error().stage == ReplaceStage::Write ? "failed to write config"
                                                            : "failed to rename config",
                    std::move(st.error().error));
  }
  ctx.out << "  Config synced successfully.\n";
  state.ConfigHash = digest;
  return true;
}

// The app phase over the device configuration (installed config.yaml).
void syncAppConfigs(Context& ctx, DeviceConfig& config, const RepoCoordinates& repo, bool force) {
  if (!config.Apps || config.Apps->empty()) return;
  // A relative config_path (the empty one included) lies inside localPath.
  for (auto& app : *config.Apps)
    if (!app.ConfigPath.starts_with('/'))
      app.ConfigPath = joinPath(ctx.settings.localPath, app.ConfigPath);
  ctx.out << "  Syncing app configurations...\n";
  const appconfig::SyncContext sync{ctx.http, ctx.settings, ctx.out};
  appconfig::PrintSyncResults(ctx.out, appconfig::SyncApps(sync, config, repo, force));
}

}  // namespace

Status runSync(Context& ctx, const cli::Command& cmd) {
  auto record = loadOnboardedRecord(ctx.settings,
                                    "device not onboarded. Run `korvanectl onboard` first");
  if (!record) return std::unexpected(std::move(record.error()));
  Settings& settings = ctx.settings;
  settings.giteaURL = record->GiteaURL;
  if (settings.localPath.empty()) settings.localPath = settings.defaultLocalPath;
  const RepoCoordinates repo = repoCoordinates(*record);

  const bool configOnly = cmd.getBool("config-only");
  const bool skillsOnly = cmd.getBool("skills-only");
  const bool force = cmd.getBool("force");
  const bool noApps = cmd.getBool("no-apps");
  const bool appPhase = !noApps && !skillsOnly;

  ctx.out << "Starting sync...\n";
  std::optional<DeviceConfig> config;
  if (appPhase) config = loadInstalledConfig(settings, ctx.out);

  // A missing, unreadable or corrupt state counts as an empty one.
  SyncState state;
  if (auto loaded = loadSyncState(settings); loaded && *loaded) state = std::move(**loaded);

  if (!skillsOnly) {
    auto installed = syncDeviceConfig(ctx, repo, state, force);
    if (!installed) return std::unexpected(std::move(installed.error()));
    if (appPhase) {
      if (*installed || !config) config = loadInstalledConfig(settings, ctx.out);
      if (config) syncAppConfigs(ctx, *config, repo, force);
    }
  }
  if (!configOnly) {
    if (auto st = syncSkills(ctx.http, settings, repo, state, ctx.out); !st) return st;
  }
  state.LastSync = rfc3339Now();
  if (auto st = saveSyncState(settings, state); !st)
    return failWrap("failed to save sync state", std::move(st.error()));
  ctx.out << "\nSync completed successfully!\n";
  return {};
}

}  // namespace korvane
