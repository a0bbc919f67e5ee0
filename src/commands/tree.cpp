/*
 * Builds the korvanectl command tree: a root with the inherited --local-path flag, the onboard,
 * sync, status, verify, revoke and uuid commands, and an app group holding sync and list. Each
 * command except the app group is bound to its run function. Handlers read their flags by long
 * name, so every name added here must match what the handler asks for. The bound handlers keep
 * references to ctx, which must therefore outlive the tree.
 */
#include "commands/tree.h"

namespace korvane {

namespace {

using RunFn = Status (*)(Context&, const cli::Command&);

// Adapts a run function to the framework's handler type: positional arguments are dropped, and ctx
// is captured by reference, not copied.
cli::Handler bind(Context& ctx, RunFn run) {
  return [&ctx, run](cli::Command& cmd, const std::vector<std::string>&) { return run(ctx, cmd); };
}

}  // namespace

std::unique_ptr<cli::Command> buildCommandTree(Context& ctx) {
  auto root = std::make_unique<cli::Command>(
      "korvanectl", "Korvane IoT device onboarding command-line tool",
      "korvanectl is a command-line tool for IoT device onboarding and configuration "
      "synchronization from Gitea.");
  // --local-path writes straight into ctx.settings.localPath, which is how handlers such as
  // runOnboard and runSync see it; its default comes from defaultLocalPath.
  root->addPersistentStringFlag("local-path", 0, &ctx.settings.localPath,
                                ctx.settings.defaultLocalPath, "Local storage path");

  auto& onboard = root->addCommand("onboard", "Onboard a new device to the system",
                                   bind(ctx, runOnboard));
  onboard.addStringFlag("email", 'e', "", "Email address");
  onboard.addStringFlag("phone", 'p', "", "Phone number");
  onboard.addStringFlag("user-id", 'u', "", "User identifier");
  onboard.addStringFlag("device-id", 'd', "", "Custom device ID");
  onboard.addStringFlag("gitea-url", 'g', "", "Gitea server URL");
  onboard.addStringFlag("api-url", 'a', "", "Onboard API URL");
  onboard.addBoolFlag("force", 'f', "Force re-onboarding");
  onboard.addBoolFlag("dry-run", 0, "Show what would be done");

  auto& sync = root->addCommand("sync", "Sync device configuration and skills from Gitea",
                                bind(ctx, runSync));
  sync.addBoolFlag("config-only", 0, "Sync only configuration");
  sync.addBoolFlag("skills-only", 0, "Sync only skills");
  sync.addBoolFlag("force", 'f', "Force sync");
  sync.addBoolFlag("no-apps", 0, "Skip app config sync");

  auto& status = root->addCommand("status", "Show device onboarding and sync status",
                                  bind(ctx, runStatus));
  status.addBoolFlag("json", 'j', "Output in JSON format");

  root->addCommand("verify", "Verify device credentials with the server", bind(ctx, runVerify));

  auto& revoke = root->addCommand("revoke", "Revoke device credentials and remove local data",
                                  bind(ctx, runRevoke));
  revoke.addBoolFlag("keep-local", 0, "Keep local data");

  auto& uuid = root->addCommand("uuid", "Generate or display device UUID", bind(ctx, runUUID));
  uuid.addBoolFlag("show", 0, "Show current device UUID");

  // Created without a handler, unlike every other command here.
  auto& app = root->addCommand("app", "Manage application configurations");
  auto& appSync = app.addCommand("sync [app-name]", "Sync app configurations",
                                 bind(ctx, runAppSync));
  appSync.addBoolFlag("all", 0, "Sync all apps");
  appSync.addBoolFlag("force", 'f', "Force sync");
  appSync.addBoolFlag("dry-run", 0, "Show what would be synced");
  auto& appList = app.addCommand("list", "List registered applications", bind(ctx, runAppList));
  appList.addBoolFlag("json", 'j', "Output in JSON format");

  return root;
}

}  // namespace korvane
