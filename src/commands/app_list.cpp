/*
 * Handles app list: after checking the device is onboarded, prints the apps of the installed
 * config.yaml either as JSON or as a numbered list showing kind, an enabled mark, path and any
 * reload command.
 */
#include "appconfig/driver.h"
#include "cli/command.h"
#include "commands/handlers.h"
#include "commands/onboarded.h"
#include "reposync/device_config.h"

namespace korvane {

Status runAppList(Context& ctx, const cli::Command& cmd) {
  auto record = loadOnboardedRecord(ctx.settings, "device not onboarded");
  if (!record) return std::unexpected(std::move(record.error()));

  auto config = loadDeviceConfig(ctx.settings);
  if (!config) return std::unexpected(std::move(config.error()));
  // A loaded but empty result means there is no config.yaml, which prints a note and still
  // succeeds.
  if (!*config) {
    ctx.out << "No config.yaml found. No apps registered.\n";
    return {};
  }
  if (cmd.getBool("json")) {
    ctx.out << appsToJSON(**config) << '\n';
    return {};
  }
  ctx.out << "Registered Applications:\n";
  // A config with no apps list prints only the heading.
  if (!(*config)->Apps) return {};
  int number = 0;
  for (const auto& app : *(*config)->Apps) {
    ctx.out << "  " << ++number << ". " << app.Name << " ["
            << appconfig::kindWord(app) << "] "
            << (app.IsEnabled() ? "\u2713" : "\u2717") << '\n'
            << "     Path: " << app.ConfigPath << '\n';
    if (!app.ReloadCommand.empty()) ctx.out << "     Reload: " << app.ReloadCommand << '\n';
  }
  return {};
}

}  // namespace korvane
