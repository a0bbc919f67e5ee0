/*
 * Handles status: reads the device record and the sync state, then prints them as JSON or as an
 * indented report with one extra line per app of the installed config.yaml. A missing record, or
 * one with an empty DeviceUUID, prints the not-onboarded message instead and still succeeds.
 */
#include "appconfig/state_store.h"
#include "cli/command.h"
#include "commands/handlers.h"
#include "device/config.h"
#include "platform/json.h"
#include "platform/text.h"
#include "reposync/device_config.h"
#include "reposync/sync_state.h"

namespace korvane {

namespace {

// One "\n    <name padded to 20> <state>" line per app of the installed config.yaml; empty when
// there is no readable config.yaml or it lists no app.
std::string appsText(const Settings& settings) {
  auto config = loadDeviceConfig(settings);
  // Any failure to load config.yaml just drops the Apps section, so status never fails because of
  // it.
  if (!config || !*config || !(*config)->Apps || (*config)->Apps->empty()) return "";
  const appconfig::AppSyncStates states =
      appconfig::loadAppStates(settings).value_or(appconfig::AppSyncStates{});
  std::string text;
  for (const AppConfig& app : *(*config)->Apps) {
    std::string state;
    if (!app.IsEnabled()) {
      state = "disabled";
    } else if (auto it = states.find(app.Name); it != states.end() && !it->second.SyncedAt.empty()) {
      state = "✓ synced (" + it->second.SyncedAt + ")";
    } else {
      state = "✗ not synced";
    }
    text += "\n    " + padRight(app.Name, 20) + " " + state;
  }
  return text;
}

}  // namespace

Status runStatus(Context& ctx, const cli::Command& cmd) {
  auto record = loadConfig(ctx.settings);
  if (!record) return std::unexpected(std::move(record.error()));

  // An unreadable or corrupt sync state shows like none at all.
  const SyncState state = loadSyncState(ctx.settings).value_or(std::nullopt).value_or(SyncState{});
  const bool asJSON = cmd.getBool("json");

  if (!*record || (*record)->DeviceUUID.empty()) {
    if (asJSON)
      ctx.out << "{\"onboarded\":false}\n";
    else
      ctx.out << "Device not onboarded. Run `korvanectl onboard` to register.\n";
    return {};
  }
  const Config& rec = **record;

  const std::string lastSync = state.LastSync.empty() ? "Never" : state.LastSync;
  const std::string configHash = state.ConfigHash.empty() ? "Not synced" : state.ConfigHash;
  const std::size_t skills = state.Skills.size();
  const std::string repo = rec.RepoOwner + "/" + rec.RepoName;

  // Keys are written in alphabetical order, and unlike the text report the JSON form leaves out
  // the apps.
  if (asJSON) {
    json::Writer w;
    w.beginObject();
    w.key("config_hash").string(configHash);
    w.key("gitea_url").string(rec.GiteaURL);
    w.key("last_sync").string(lastSync);
    w.key("onboarded").boolean(true);
    w.key("onboarded_at").string(rec.OnboardedAt);
    w.key("repo").string(repo);
    w.key("skills").integer(static_cast<std::int64_t>(skills));
    w.key("uuid").string(rec.DeviceUUID);
    w.endObject();
    ctx.out << w.str() << "\n";
    return {};
  }

  ctx.out << "\n"
          << "Device Status:\n"
          << "  UUID:        " << rec.DeviceUUID << "\n"
          << "  Onboarded:   " << rec.OnboardedAt << "\n"
          << "  Last Sync:   " << lastSync << "\n"
          << "  Config:      " << configHash << "\n"
          << "  Skills:      " << skills << " synced\n"
          << "  Gitea URL:   " << rec.GiteaURL << "\n"
          << "  Repository:  " << repo << "\n";
  // Shown only when appsText found at least one app; each app line starts with its own newline, so
  // the apps follow "Apps:" on separate lines.
  if (const std::string apps = appsText(ctx.settings); !apps.empty())
    ctx.out << "  Apps:" << apps << "\n";
  return {};
}

}  // namespace korvane
