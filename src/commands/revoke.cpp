/*
 * Handles revoke: with an onboarded record, asks the server to revoke the device's token, then
 * removes the local storage folder unless --keep-local is given. The server call comes first, so a
 * failed revoke leaves local data in place.
 */
#include <ostream>

#include "cli/command.h"
#include "commands/handlers.h"
#include "device/config.h"
#include "platform/files.h"
#include "registration/client.h"

namespace korvane {

Status runRevoke(Context& ctx, const cli::Command& cmd) {
  auto config = loadConfig(ctx.settings);
  if (!config) return std::unexpected(config.error());
  if (!*config || (*config)->Token.empty()) return fail("device not onboarded");
  const Config& device = **config;
  const bool keepLocal = cmd.getBool("keep-local");

  ctx.out << "Revoking device: " << device.DeviceUUID << "..." << std::endl;
  if (auto st = revokeDevice(ctx.http, ctx.settings.onboardAPIURL, device.DeviceUUID, device.Token);
      !st)
    return st;
  ctx.out << "Server credentials revoked\n";

  if (!keepLocal) {
    // An empty localPath names no folder: there is nothing to remove.
    if (!ctx.settings.localPath.empty()) {
      if (auto st = removeAll(ctx.settings.localPath); !st)
        return failWrap("failed to remove local data", st.error());
    }
    // Printed also when localPath is empty and nothing was removed.
    ctx.out << "Local data removed\n";
  }
  ctx.out << "Device revoked successfully.\n";
  return {};
}

}  // namespace korvane
