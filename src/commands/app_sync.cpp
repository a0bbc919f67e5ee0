/*
 * Handles app sync: requires an onboarded record and an installed config.yaml with at least one
 * app, then either prints what would be synced (dry run) or runs appconfig::SyncApps over the
 * config and prints its results.
 */
#include "appconfig/driver.h"
#include "appconfig/report.h"
#include "cli/command.h"
#include "commands/handlers.h"
#include "commands/onboarded.h"
#include "reposync/device_config.h"

namespace korvane {

Status runAppSync(Context& ctx, const cli::Command& cmd) {
  auto record = loadOnboardedRecord(ctx.settings, "device not onboarded");
  if (!record) return std::unexpected(std::move(record.error()));

  auto config = loadDeviceConfig(ctx.settings);
  if (!config) return std::unexpected(std::move(config.error()));
  if (!*config) {
    ctx.out << "No config.yaml found. No apps to sync.\n";
    return {};
  }
  const auto& apps = (*config)->Apps;
  if (!apps || apps->empty()) {
    ctx.out << "No apps registered in config.yaml.\n";
    return {};
  }
  // The optional app name of the usage line is accepted; every app of config.yaml is synced.
  const bool all = cmd.getBool("all");
  const bool force = cmd.getBool("force");
  // The dry run only prints: each enabled app's kind and target path, or "skipped (disabled)".
  if (cmd.getBool("dry-run")) {
    ctx.out << "Would sync apps:\n";
    for (const auto& app : *apps) {
      if (app.IsEnabled())
        ctx.out << "  " << app.Name << ": " << appconfig::kindWord(app)
                << " -> " << app.ConfigPath << '\n';
      else
        ctx.out << "  " << app.Name << ": skipped (disabled)\n";
    }
    return {};
  }
  ctx.out << "Syncing app configurations...\n";
  const appconfig::SyncContext sync{ctx.http, ctx.settings, ctx.out};
  // --all and --force are merged into one argument of SyncApps, so either one alone has the same
  // effect here.
  appconfig::PrintSyncResults(ctx.out, appconfig::SyncApps(sync, **config, repoCoordinates(*record), force || all));
  return {};
}

}  // namespace korvane
